// The parallel float writer: pieces claimed in file order, formatted into a ring of buffers,
// written in order by whoever holds the turn to write.
#include "platform/number_files/parallel_float_writer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/number_files/float_text.h"
#include "platform/support/worker_pool.h"

namespace {

// Values a piece holds: its text, some 200 KiB, is written with one call.
constexpr unsigned int PIECE_VALUES = 1 << 14;
constexpr std::size_t PIECE_BYTES = std::size_t{PIECE_VALUES} * (MAX_FLOAT_TEXT + 1);
// Buffers a thread: enough that a thread seldom waits for the writes to free one.
constexpr unsigned int BUFFERS_PER_THREAD = 2;
constexpr uint64_t NOT_READY = ~uint64_t{0};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// One value a line; returns the end of the text.
char* FormatPiece(char* out, const float* values, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        out = FormatFloat(out, values[i]);
        *out++ = '\n';
    }
    return out;
}

class OrderedWrite {
public:
    OrderedWrite(int fd, const float* data, unsigned int count, unsigned int threads)
        : fd_(fd),
          data_(data),
          count_(count),
          pieces_((uint64_t{count} + PIECE_VALUES - 1) / PIECE_VALUES),
          buffers_(threads * BUFFERS_PER_THREAD),
          text_(new char[PIECE_BYTES * buffers_]),
          ends_(buffers_),
          ready_(new std::atomic<uint64_t>[buffers_]) {
        for (unsigned int b = 0; b < buffers_; ++b) ready_[b].store(NOT_READY);
    }

    uint64_t Pieces() const { return pieces_; }

    // A thread's share: pieces claimed one after another until none is left.
    void Work() {
        for (;;) {
            const uint64_t piece = next_.fetch_add(1);
            if (piece >= pieces_ || failed_.load()) break;
            if (!WaitForBuffer(piece)) break;
            const unsigned int buffer = unsigned(piece % buffers_);
            const uint64_t first = piece * PIECE_VALUES;
            const auto values = static_cast<unsigned int>(std::min<uint64_t>(PIECE_VALUES, count_ - first));
            ends_[buffer] = FormatPiece(text_.get() + buffer * PIECE_BYTES, data_ + first, values);
            ready_[buffer].store(piece);
            WriteReadyPieces();
        }
    }

    // True when every piece was written; else errno holds the failed write's reason.
    bool Finish() {
        WriteReadyPieces();  // none is left by then; this only makes sure
        if (failed_.load()) {
            errno = error_;
            return false;
        }
        return written_.load() == pieces_;
    }

private:
    // Waits until the writes have freed the buffer that piece goes into; false after a failure.
    bool WaitForBuffer(uint64_t piece) {
        if (written_.load() + buffers_ > piece) return true;
        std::unique_lock lock(waitMutex_);
        waiting_.fetch_add(1);
        freed_.wait(lock, [&] { return written_.load() + buffers_ > piece || failed_.load(); });
        waiting_.fetch_sub(1);
        return !failed_.load();
    }

    // Takes the turn to write, if no other thread holds it, and writes the pieces that are
    // ready in file order. Every flag is sequentially consistent: a thread that marks its piece
    // ready and then finds the turn taken, and the holder that gives up the turn and then looks
    // for that piece, cannot both miss each other, so no ready piece is left unwritten.
    void WriteReadyPieces() {
        while (!writing_.exchange(true)) {
            uint64_t piece = written_.load();
            while (piece < pieces_ && !failed_.load() && ready_[piece % buffers_].load() == piece) {
                const unsigned int buffer = unsigned(piece % buffers_);
                const char* start = text_.get() + buffer * PIECE_BYTES;
                if (!WriteAll(fd_, start, static_cast<std::size_t>(ends_[buffer] - start))) {
                    error_ = errno;
                    failed_.store(true);
                } else {
                    ready_[buffer].store(NOT_READY);
                    written_.store(++piece);
                }
                WakeWaiters();
            }
            writing_.store(false);
            if (piece >= pieces_ || failed_.load() || ready_[piece % buffers_].load() != piece) return;
        }
    }

    void WakeWaiters() {
        if (waiting_.load() == 0) return;
        const std::lock_guard lock(waitMutex_);
        freed_.notify_all();
    }

    const int fd_;
    const float* const data_;
    const unsigned int count_;
    const uint64_t pieces_;
    const unsigned int buffers_;
    const std::unique_ptr<char[]> text_;
    std::vector<char*> ends_;  // each written by the piece's formatter before its ready flag
    const std::unique_ptr<std::atomic<uint64_t>[]> ready_;  // the piece a buffer holds, ready to write
    std::atomic<uint64_t> next_{0};                         // the next piece to claim
    std::atomic<uint64_t> written_{0};                      // pieces written, in order
    std::atomic<bool> writing_{false};                      // the turn to write
    std::atomic<bool> failed_{false};
    int error_ = 0;  // the failed write's errno, set before failed_
    std::atomic<unsigned int> waiting_{0};
    std::mutex waitMutex_;
    std::condition_variable freed_;
};

}  // namespace

bool WriteFloatLines(int fd, const float* data, unsigned int count) {
    WorkerPool& pool = WorkerPool::Shared();
    const uint64_t pieces = (uint64_t{count} + PIECE_VALUES - 1) / PIECE_VALUES;
    const auto threads = static_cast<unsigned int>(std::clamp<uint64_t>(pieces, 1, pool.ThreadCount()));
    OrderedWrite write(fd, data, count, threads);
    // No more tasks than threads, so all run at once and may wait for each other's writes.
    if (threads == 1) {
        write.Work();
    } else {
        pool.ParallelFor(threads, [&](uint64_t) { write.Work(); });
    }
    return write.Finish();
}
