// The endless pipe's feeder thread.
#include "support/endless_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace {

constexpr std::size_t BLOCK_BYTES = std::size_t{64} << 10;

}  // namespace

EndlessPipe::EndlessPipe(std::string start, std::string piece) {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK) != 0) throw std::runtime_error("pipe failed");
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);  // only the feeder writes
    readEnd_ = ends[0];
    feeder_ = std::thread([this, writeEnd = ends[1], start = std::move(start), piece = std::move(piece)] {
        Feed(writeEnd, start, piece);
    });
}

void EndlessPipe::Feed(int writeEnd, std::string block, const std::string& piece) {
    // A write after the reader has gone fails with EPIPE; the signal meant for this thread is
    // dropped with it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::size_t sent = 0;  // of the block
    while (!closing_ && written_ < BOUND) {
        if (sent == block.size()) {
            block.clear();
            sent = 0;
            while (block.size() < BLOCK_BYTES) block += piece;
        }
        const ssize_t wrote = write(writeEnd, block.data() + sent, block.size() - sent);
        if (wrote > 0) {
            sent += static_cast<std::size_t>(wrote);
            written_ += static_cast<std::size_t>(wrote);
        } else if (errno == EAGAIN) {
            pollfd room{writeEnd, POLLOUT, 0};
            poll(&room, 1, 10);
        } else {
            break;
        }
    }
    close(writeEnd);
}

std::size_t EndlessPipe::Close() {
    closing_ = true;
    if (feeder_.joinable()) feeder_.join();
    if (readEnd_ >= 0) close(readEnd_);
    readEnd_ = -1;
    return written_;
}
