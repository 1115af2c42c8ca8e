// The integer and float readers: one pass over the file's tokens, stored as they come.
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "platform/number_text.h"
#include "platform/token_reader.h"
#include "platform/utility.h"

namespace {

// Where the values go: the caller's storage of a fixed count, or storage grown as needed.
template <typename T>
class ValueStore {
public:
    ValueStore(T* fixed, unsigned int capacity) : data_(fixed), capacity_(capacity), fixed_(fixed) {}
    ~ValueStore() {
        if (!fixed_) std::free(data_);
    }

    bool Add(T value) {
        if (size_ == capacity_ && !Grow()) return false;
        data_[size_++] = value;
        return true;
    }

    unsigned int Size() const { return size_; }
    unsigned int Capacity() const { return capacity_; }
    bool Fixed() const { return fixed_; }

    // Hands grown storage to the caller; it is no longer released here.
    T* Release() {
        T* data = data_;
        data_ = nullptr;
        return data;
    }

private:
    bool Grow() {
        if (fixed_ || capacity_ == std::numeric_limits<unsigned int>::max()) return false;
        const unsigned int limit = std::numeric_limits<unsigned int>::max();
        const unsigned int capacity = capacity_ == 0 ? 64 : (capacity_ > limit / 2 ? limit : capacity_ * 2);
        void* grown = std::realloc(data_, std::size_t{capacity} * sizeof(T));
        if (grown == nullptr) return false;
        data_ = static_cast<T*>(grown);
        capacity_ = capacity;
        return true;
    }

    T* data_;
    unsigned int capacity_;
    unsigned int size_ = 0;
    bool fixed_;
};

// Shows a token in a message without flooding the terminal with it.
std::string Printable(std::string_view token) {
    constexpr std::size_t SHOWN = 40;
    std::string shown;
    for (char c : token.substr(0, SHOWN)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    if (token.size() > SHOWN) shown += "...";
    return shown;
}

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

template <typename T, typename Parse>
bool ReadValues(const char* fileName, ValueStore<T>& store, Parse parse, bool verbose) {
    const Reporter report(fileName, verbose);
    std::FILE* file = std::fopen(fileName, "rb");
    if (file == nullptr) return report.Fail("cannot open");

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
            ok = report.Fail(tokens.Line(), "malformed value \"" + Printable(token) + "\"");
            break;
        }
        if (!store.Add(value)) {
            ok = report.Fail(tokens.Line(), store.Fixed()
                                                ? "more than " + std::to_string(store.Capacity()) + " values"
                                                : "out of memory");
            break;
        }
    }
    std::fclose(file);
    if (ok && store.Fixed() && store.Size() != store.Capacity()) {
        ok = report.Fail(std::to_string(store.Size()) + " values, expected " +
                         std::to_string(store.Capacity()));
    }
    return ok;
}

}  // namespace

bool cutReadFilei(const char* fileName, int** data, unsigned int* count, bool verbose) {
    ValueStore<int> store(nullptr, 0);
    const bool ok = ReadValues(fileName, store, ParseInt32, verbose);
    *count = store.Size();
    *data = store.Release();
    return ok;
}

bool cutReadFilef(const char* fileName, float** data, unsigned int* count, bool verbose) {
    ValueStore<float> store(*data, *data != nullptr ? *count : 0);
    const bool ok = ReadValues(fileName, store, ParseFloat, verbose);
    *count = store.Size();
    if (!store.Fixed()) *data = store.Release();
    return ok;
}

void cutFree(void* data) { std::free(data); }
