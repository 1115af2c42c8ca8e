// A hidden name beside a file for the writer's temporary file, which SIGINT, SIGTERM and SIGHUP
// remove before they end the program, with no moment in which the name exists unknown to them.
#pragma once

#include <array>
#include <csignal>
#include <string>

class TemporaryName {
public:
    // For a file named `name` in `folder` ("" or ending in '/'). The handlers are in place from
    // here on (a signal the program ignores stays ignored), before any name exists.
    TemporaryName(const std::string& folder, const std::string& name);
    // Restores the handlers there were, after the name is gone or renamed into place.
    ~TemporaryName();
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

    // Calls make(path) with a new random path ".NAME.XXXXXX" until one is made, or make fails
    // for another reason than EEXIST (errno says which); make creates or links a file there,
    // and from its return on, a signal removes the file at the path. True once one is made.
    template <typename Maker>
    bool Make(Maker&& make) {
        HoldSignals();
        bool made = false;
        for (int attempt = 0; attempt < ATTEMPTS && !made; ++attempt) {
            NextPath();
            made = Published(make(path_.c_str()));
            if (!made && errno != EEXIST) break;
        }
        ReleaseSignals();
        return made;
    }

    const char* Path() const { return path_.c_str(); }

    // The name, once renamed over the target: a signal removes nothing from here on.
    void Forget();
    // Removes the file at the name, leaving errno as it was.
    void Remove();

private:
    static constexpr int ATTEMPTS = 100;

    void HoldSignals();
    void ReleaseSignals();
    void NextPath();
    bool Published(bool made);

    std::string path_;
    std::size_t lettersAt_ = 0;
    unsigned long long random_ = 0;
    std::array<struct sigaction, 3> before_{};
    sigset_t heldBefore_{};
};
