// The integer and float readers. Into storage of a known count, floats are read on the worker
// pool; otherwise the file's tokens are read one after another into storage grown as needed.
#include "platform/number_files/read_values.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/number_files/number_text.h"
#include "platform/number_files/parallel_float_reader.h"
#include "platform/number_files/text_format.h"
#include "platform/number_files/token_reader.h"

namespace {

// Storage grown as values come, handed to the caller at the end.
template <typename T>
class GrowingStore {
public:
    ~GrowingStore() { std::free(data_); }

    bool Add(T value) {
        if (size_ == capacity_ && !Grow()) return false;
        data_[size_++] = value;
        return true;
    }

    unsigned int Size() const { return size_; }
    std::string NoRoom() const { return "out of memory"; }
    std::string Shortfall() const { return {}; }  // any count will do

    // Hands the storage to the caller; it is no longer released here.
    T* Release() {
        T* data = data_;
        data_ = nullptr;
        return data;
    }

private:
    bool Grow() {
        const unsigned int limit = std::numeric_limits<unsigned int>::max();
        if (capacity_ == limit) return false;
        const unsigned int capacity = capacity_ == 0 ? 64 : (capacity_ > limit / 2 ? limit : capacity_ * 2);
        void* grown = std::realloc(data_, std::size_t{capacity} * sizeof(T));
        if (grown == nullptr) return false;
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
        return true;
    }

    T* data_ = nullptr;
    unsigned int capacity_ = 0;
    unsigned int size_ = 0;
};

// The caller's storage of an exact count. The value past it is refused, so that the reader
// stops there: an endless file (a pipe fed by `yes`) or a huge one costs no more than that.
template <typename T>
class ExactStore {
public:
    ExactStore(T* data, unsigned int count) : data_(data), count_(count) {}

    bool Add(T value) {
        if (size_ == count_) return false;
        data_[size_++] = value;
        return true;
    }

    unsigned int Size() const { return size_; }
    std::string NoRoom() const { return "more than " + std::to_string(count_) + " values"; }
    std::string Shortfall() const {
        return size_ == count_ ? std::string() : std::to_string(size_) + " values, expected " + std::to_string(count_);
    }

private:
    T* data_;
    unsigned int count_;
    unsigned int size_ = 0;
};

class Reporter {
public:
    Reporter(const char* fileName, bool verbose) : fileName_(fileName), verbose_(verbose) {}
    bool Fail(unsigned long line, const std::string& why) const {
        if (verbose_) std::fprintf(stderr, "%s:%lu: %s\n", fileName_, line, why.c_str());
        return false;
    }
    bool Fail(const std::string& why) const {
        if (verbose_) std::fprintf(stderr, "%s: %s\n", fileName_, why.c_str());
        return false;
    }

private:
    const char* fileName_;
    bool verbose_;
};

// The system's reason a file could not be opened: not found, permission denied, too many open files.
std::string CannotOpen() { return std::string("cannot open: ") + std::strerror(errno); }

// The values of the file into the store, one token after another, until the store takes no more.
template <typename T, typename Store, typename Parse>
bool ReadAllValues(const char* fileName, Store& store, Parse parse, bool verbose) {
    const Reporter report(fileName, verbose);
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return report.Fail(CannotOpen());

    TokenReader tokens(file);
    std::string_view token;
    bool ok = true;
    for (;;) {
        const TokenReader::Result result = tokens.Next(token);
        if (result == TokenReader::Result::End) break;
        if (result == TokenReader::Result::Error) {
            ok = report.Fail(tokens.Line(), tokens.Error());
            break;
        }
        T value;
        if (!parse(token, value)) {
            ok = report.Fail(tokens.Line(), "malformed value \"" + ShowToken(token) + "\"");
            break;
        }
        if (!store.Add(value)) {
            ok = report.Fail(tokens.Line(), store.NoRoom());
            break;
        }
    }
    std::fclose(file);
    if (ok && !store.Shortfall().empty()) ok = report.Fail(store.Shortfall());
    return ok;
}

}  // namespace

bool cutReadFilei(const char* fileName, int** data, unsigned int* count, bool verbose) {
    if (*data != nullptr) {
        ExactStore<int> store(*data, *count);
        const bool ok = ReadAllValues<int>(fileName, store, ParseInt32, verbose);
        *count = store.Size();
        return ok;
    }
    GrowingStore<int> store;
    const bool ok = ReadAllValues<int>(fileName, store, ParseInt32, verbose);
    *count = store.Size();
    *data = store.Release();
    return ok;
}

bool cutReadFilef(const char* fileName, float** data, unsigned int* count, bool verbose) {
    if (*data != nullptr) {
        // Into existing storage the count is known, so the file can be read on the pool.
        const Reporter report(fileName, verbose);
        std::FILE* file = std::fopen(fileName, "rb");
        if (file == nullptr) {
            *count = 0;
            return report.Fail(CannotOpen());
        }
        const FloatReadOutcome outcome = ReadFloatsInto(file, *data, *count);
        std::fclose(file);
        *count = outcome.count;
        if (!outcome.ok) outcome.line ? report.Fail(outcome.line, outcome.error) : report.Fail(outcome.error);
        return outcome.ok;
    }
    GrowingStore<float> store;
    const bool ok = ReadAllValues<float>(fileName, store, ParseFloat, verbose);
    *count = store.Size();
    *data = store.Release();
    return ok;
}

void cutFree(void* data) { std::free(data); }
