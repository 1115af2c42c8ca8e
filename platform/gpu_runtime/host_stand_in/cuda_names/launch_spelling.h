// A launch's text as its user wrote it, for a macro that turns its argument into a string
// (#__VA_ARGS__): the build's copy hands such a macro the rewritten launch, so the rewrite has the
// macro's string go through LaunchSpelling, which spells each rewritten launch with chevrons again.
// Private: reached through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/cuda_names/launch_spelling.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace host_stand_in {

namespace launch_spelling {

inline std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The offset of the bracket that closes the one opened just before at, or npos.
inline std::size_t Closing(std::string_view text, std::size_t at, char open, char close) {
    for (int depth = 1; at < text.size(); ++at) {
        if (text[at] == open) ++depth;
        if (text[at] == close && --depth == 0) return at;
    }
    return std::string_view::npos;
}

// The first comma of text outside brackets, or npos.
inline std::size_t TopLevelComma(std::string_view text) {
    int depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '(' || text[at] == '[' || text[at] == '{') ++depth;
        if (text[at] == ')' || text[at] == ']' || text[at] == '}') --depth;
        if (text[at] == ',' && depth == 0) return at;
    }
    return std::string_view::npos;
}

// A launch of a kernel that C++ chooses from the arguments, ostrel_launch_K<A>(
// ::host_stand_in::LaunchSite(config), args), from its LaunchSite at `at`, whose kernel's name is
// already in out: the name loses its prefix and the parenthesis, and out gains <<<config>>>(.
// Returns where the arguments start, or npos (out untouched) when it is not one of ours.
inline std::size_t UnrewriteChosen(std::string_view text, std::size_t at, std::string& out) {
    constexpr std::string_view SITE = "::host_stand_in::LaunchSite(";
    constexpr std::string_view PREFIX = "ostrel_launch_";
    const std::size_t end = Closing(text, at + SITE.size(), '(', ')');
    std::size_t call = out.find_last_not_of(' ');
    const std::size_t prefix = out.rfind(PREFIX);
    if (end == std::string_view::npos || call == std::string::npos || out[call] != '(' || prefix == std::string::npos)
        return std::string_view::npos;
    out.erase(call);
    out.erase(prefix, PREFIX.size());
    out += "<<<";
    out += Trimmed(text.substr(at + SITE.size(), end - at - SITE.size()));
    out += ">>>(";
    std::size_t next = end + 1;
    if (next < text.size() && text[next] == ',') ++next;
    while (next < text.size() && text[next] == ' ') ++next;
    return next;
}

// The text with ::host_stand_in::ChevronLaunch<K>(config),
// ::host_stand_in::ChevronLaunchThrough(k, config) and ostrel_launch_K(
// ::host_stand_in::LaunchSite(config), args) spelt K<<<config>>>, k<<<config>>> and
// K<<<config>>>(args) again.
inline std::string Unrewritten(std::string_view text) {
    constexpr std::string_view BY_NAME = "::host_stand_in::ChevronLaunch<";
    constexpr std::string_view THROUGH = "::host_stand_in::ChevronLaunchThrough(";
    constexpr std::string_view SITE = "::host_stand_in::LaunchSite(";
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, SITE.size()) == SITE) {
            if (const std::size_t next = UnrewriteChosen(text, at, out); next != std::string_view::npos) {
                at = next;
                continue;
            }
        }
        const bool through = text.substr(at, THROUGH.size()) == THROUGH;
        if (!through && text.substr(at, BY_NAME.size()) != BY_NAME) {
            out += text[at++];
            continue;
        }
        const std::size_t open = at + (through ? THROUGH.size() : BY_NAME.size());
        std::string_view kernel, configuration;
        std::size_t end = std::string_view::npos;
        if (through) {
            end = Closing(text, open, '(', ')');
            if (end != std::string_view::npos) {
                const std::string_view inside = text.substr(open, end - open);
                const std::size_t comma = TopLevelComma(inside);
                if (comma == std::string_view::npos)
                    end = std::string_view::npos;
                else
                    kernel = inside.substr(0, comma), configuration = inside.substr(comma + 1);
            }
        } else if (const std::size_t angle = Closing(text, open, '<', '>'); angle != std::string_view::npos) {
            kernel = text.substr(open, angle - open);
            std::size_t paren = angle + 1;
            while (paren < text.size() && text[paren] == ' ') ++paren;
            if (paren < text.size() && text[paren] == '(') {
                end = Closing(text, paren + 1, '(', ')');
                if (end != std::string_view::npos) configuration = text.substr(paren + 1, end - paren - 1);
            }
        }
        if (end == std::string_view::npos) {  // not one of ours after all
            out += text[at++];
            continue;
        }
        out += Trimmed(kernel);
        out += "<<<";
        out += Trimmed(configuration);
        out += ">>>";
        at = end + 1;
        while (at < text.size() && text[at] == ' ' && at + 1 < text.size() && text[at + 1] == '(') ++at;
    }
    return out;
}

}  // namespace launch_spelling

// text, or a copy of it, kept for the program's life, with its rewritten launches spelt as written.
inline const char* LaunchSpelling(const char* text) {
    const std::string_view view(text);
    if (view.find("::host_stand_in::ChevronLaunch") == std::string_view::npos &&
        view.find("::host_stand_in::LaunchSite(") == std::string_view::npos)
        return text;
    static std::mutex guard;
    static std::map<const char*, std::string> spelt;
    const std::lock_guard<std::mutex> lock(guard);
    auto [entry, made] = spelt.try_emplace(text);
    if (made) entry->second = launch_spelling::Unrewritten(view);
    return entry->second.c_str();
}

}  // namespace host_stand_in
