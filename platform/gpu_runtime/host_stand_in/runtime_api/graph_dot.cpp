// A graph described in Graphviz's DOT language on the host stand-in (cudaGraphDebugDotPrint):
// one box a node, named by its type and handle, with its parameters, and one arrow an edge.
#include <cstdio>
#include <string>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::Graphs;
using host_stand_in::RecordError;

const char* const TYPE_NAMES[] = {
    "kernel",     "memcpy",       "memset",           "host",           "graph",     "empty",
    "wait event", "event record", "semaphore signal", "semaphore wait", "mem alloc", "mem free"};

// What a node does, in a line of its box.
std::string Describe(const host_stand_in::NodeWork& work) {
    char text[160] = "";
    if (const auto* kernel = std::get_if<host_stand_in::KernelWork>(&work)) {
        std::snprintf(text, sizeof text, "function %p, grid (%u, %u, %u), block (%u, %u, %u), %u shared bytes",
                      kernel->function, kernel->grid.x, kernel->grid.y, kernel->grid.z, kernel->block.x,
                      kernel->block.y, kernel->block.z, kernel->sharedBytes);
    } else if (const auto* copy = std::get_if<host_stand_in::CopyWork>(&work)) {
        std::snprintf(text, sizeof text, "%p to %p, %zu x %zu x %zu bytes", copy->copy.srcPtr.ptr,
                      copy->copy.dstPtr.ptr, copy->copy.extent.width, copy->copy.extent.height,
                      copy->copy.extent.depth);
    } else if (const auto* set = std::get_if<host_stand_in::SetWork>(&work)) {
        std::snprintf(text, sizeof text, "%p, %zu x %zu elements of %u bytes, value %u", set->set.dst, set->set.width,
                      set->set.height, set->set.elementSize, set->set.value);
    } else if (const auto* allocation = std::get_if<host_stand_in::MemAllocWork>(&work)) {
        std::snprintf(text, sizeof text, "%p, %zu bytes", allocation->allocation->Address(),
                      allocation->allocation->Size());
    } else if (const auto* freed = std::get_if<host_stand_in::MemFreeWork>(&work)) {
        std::snprintf(text, sizeof text, "%p", freed->address);
    } else if (const auto* host = std::get_if<host_stand_in::HostWork>(&work)) {
        std::snprintf(text, sizeof text, "function %p, data %p", reinterpret_cast<void*>(host->host.fn),
                      host->host.userData);
    }
    return text;
}

void Print(std::FILE* file, cudaGraph_t graph, const std::string& prefix) {
    for (const cudaGraphNode_t node : Graphs().FindGraph(graph)->nodes) {
        const host_stand_in::Node& found = *Graphs().FindNode(node);
        std::fprintf(file, "  \"%s%p\" [shape=box, label=\"%s %p\\n%s\"];\n", prefix.c_str(), static_cast<void*>(node),
                     TYPE_NAMES[found.work.index()], static_cast<void*>(node), Describe(found.work).c_str());
        for (const cudaGraphNode_t dependency : found.dependencies) {
            std::fprintf(file, "  \"%s%p\" -> \"%s%p\";\n", prefix.c_str(), static_cast<void*>(dependency),
                         prefix.c_str(), static_cast<void*>(node));
        }
        if (const auto* child = std::get_if<host_stand_in::ChildWork>(&found.work)) {
            // The child's nodes follow, named under their node's.
            char inner[40];
            std::snprintf(inner, sizeof inner, "%p/", static_cast<void*>(node));
            Print(file, child->graph, prefix + inner);
        }
    }
}

}  // namespace

cudaError_t cudaGraphDebugDotPrint(cudaGraph_t graph, const char* path, unsigned int /*flags*/) {
    if (path == nullptr) return RecordError(cudaErrorInvalidValue);
    const std::lock_guard lock(Graphs().Mutex());
    if (Graphs().FindGraph(graph) == nullptr) return RecordError(cudaErrorInvalidValue);
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) return RecordError(cudaErrorOperatingSystem);
    std::fprintf(file, "digraph graph_%p {\n", static_cast<void*>(graph));
    Print(file, graph, "");
    std::fprintf(file, "}\n");
    const bool written = std::ferror(file) == 0;
    // Closed either way; a write that fails only as the buffer is flushed shows here.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? cudaSuccess : RecordError(cudaErrorOperatingSystem);
}
