// A pipe fed endlessly, for readers that must stop on their own.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// A pipe that a thread feeds with a text and then one piece again and again, up to a bound,
// until it is closed; it counts what it wrote. The writes do not block, so that a reader that
// keeps its end open cannot hold the feeder up. Its read end, /dev/fd/N, is open in this
// process and in the programs it starts.
class EndlessPipe {
public:
    EndlessPipe(std::string start, std::string piece);
    ~EndlessPipe() { Close(); }
    EndlessPipe(const EndlessPipe&) = delete;
    EndlessPipe& operator=(const EndlessPipe&) = delete;

    std::string Path() const { return "/dev/fd/" + std::to_string(readEnd_); }

    // Ends the feeding and gives how much was fed.
    std::size_t Close();

    static constexpr std::size_t BOUND = std::size_t{256} << 20;

private:
    void Feed(int writeEnd, std::string block, const std::string& piece);

    int readEnd_ = -1;
    std::atomic<bool> closing_{false};
    std::atomic<std::size_t> written_{0};
    std::thread feeder_;
};
