// The owner of the host stand-in's graphs, nodes and executable graphs: making, copying,
// destroying and instantiating them, and a kernel node's copy of its arguments.
#include "platform/gpu_runtime/host_stand_in/runtime_api/graph_store.h"

#include <algorithm>
#include <cstring>
#include <queue>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_state.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/streams_events.h"

namespace host_stand_in {

KernelArguments::KernelArguments(const KernelParameterLayout& layout, void* const* values) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const std::size_t alignment = layout.alignments[i];
        end = (end + alignment - 1) / alignment * alignment;
        offsets_.push_back(end);
        end += layout.sizes[i];
    }
    storage_.resize((end + sizeof(Chunk) - 1) / sizeof(Chunk));
    // Bytes, as the runtime copies a launch's arguments: a kernel's parameters are trivially
    // copyable in CUDA.
    for (std::size_t i = 0; i < layout.count; ++i) {
        std::memcpy(storage_.data()->bytes + offsets_[i], values[i], layout.sizes[i]);
    }
    Point();
}

KernelArguments::KernelArguments(const KernelArguments& other) : storage_(other.storage_), offsets_(other.offsets_) {
    Point();
}

KernelArguments& KernelArguments::operator=(const KernelArguments& other) {
    if (this != &other) {
        storage_ = other.storage_;
        offsets_ = other.offsets_;
        Point();
    }
    return *this;
}

void KernelArguments::Point() {
    addresses_.clear();
    for (const std::size_t offset : offsets_) addresses_.push_back(storage_.data()->bytes + offset);
}

cudaGraph_t GraphStore::MakeGraph() {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle, never dereferenced
    const auto graph = reinterpret_cast<cudaGraph_t>(NextHandle());
    graphs_.emplace(graph, Graph{});
    return graph;
}

Graph* GraphStore::FindGraph(cudaGraph_t graph) {
    const auto at = graphs_.find(graph);
    return at == graphs_.end() ? nullptr : &at->second;
}

Node* GraphStore::FindNode(cudaGraphNode_t node) {
    const auto at = nodes_.find(node);
    return at == nodes_.end() ? nullptr : &at->second;
}

cudaError_t GraphStore::AddNode(cudaGraphNode_t* made, cudaGraph_t graph, std::span<const cudaGraphNode_t> dependencies,
                                NodeWork work) {
    Graph* owner = FindGraph(graph);
    if (owner == nullptr) return cudaErrorInvalidValue;
    for (std::size_t i = 0; i < dependencies.size(); ++i) {
        const Node* dependency = FindNode(dependencies[i]);
        if (dependency == nullptr || dependency->graph != graph) return cudaErrorInvalidValue;
        // A node named twice is one edge twice, which the runtime refuses.
        const std::span<const cudaGraphNode_t> before = dependencies.first(i);
        if (std::find(before.begin(), before.end(), dependencies[i]) != before.end()) return cudaErrorInvalidValue;
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle, never dereferenced
    const auto node = reinterpret_cast<cudaGraphNode_t>(NextHandle());
    nodes_.emplace(node, Node{graph, std::move(work), {dependencies.begin(), dependencies.end()}});
    owner->nodes.push_back(node);
    *made = node;
    return cudaSuccess;
}

void GraphStore::DestroyNode(cudaGraphNode_t node) {
    const auto at = nodes_.find(node);
    if (at == nodes_.end()) return;
    const cudaGraph_t graph = at->second.graph;
    if (const auto* child = std::get_if<ChildWork>(&at->second.work)) DestroyGraph(child->graph);
    nodes_.erase(node);
    if (Graph* owner = FindGraph(graph)) {
        std::erase(owner->nodes, node);
        for (const cudaGraphNode_t other : owner->nodes) std::erase(nodes_.at(other).dependencies, node);
    }
}

void GraphStore::DestroyGraph(cudaGraph_t graph) {
    Graph* owner = FindGraph(graph);
    if (owner == nullptr) return;
    const std::vector<cudaGraphNode_t> nodes = owner->nodes;
    for (const cudaGraphNode_t node : nodes) DestroyNode(node);
    graphs_.erase(graph);
}

cudaGraph_t GraphStore::CloneGraph(cudaGraph_t graph) {
    const cudaGraph_t clone = MakeGraph();
    const std::vector<cudaGraphNode_t> nodes = FindGraph(graph)->nodes;
    std::map<cudaGraphNode_t, cudaGraphNode_t> cloneOf;
    // The nodes first, then their edges: an edge added later may come from a node made later.
    for (const cudaGraphNode_t node : nodes) {
        NodeWork work = nodes_.at(node).work;
        if (auto* child = std::get_if<ChildWork>(&work)) {
            child->graph = CloneGraph(child->graph);
            FindGraph(child->graph)->ownedByNode = true;
        }
        cudaGraphNode_t made = nullptr;
        AddNode(&made, clone, {}, std::move(work));
        cloneOf.emplace(node, made);
    }
    for (const cudaGraphNode_t node : nodes) {
        for (const cudaGraphNode_t dependency : nodes_.at(node).dependencies) {
            nodes_.at(cloneOf.at(node)).dependencies.push_back(cloneOf.at(dependency));
        }
    }
    FindGraph(clone)->cloneOf = std::move(cloneOf);
    return clone;
}

cudaGraph_t GraphStore::GraphOf(const ExecGraph& exec) {
    const cudaGraph_t graph = MakeGraph();
    FindGraph(graph)->ownedByNode = true;
    std::vector<cudaGraphNode_t> made;
    for (const ExecNode& node : exec.nodes) {
        NodeWork work = node.enabled ? node.work : NodeWork{EmptyWork{}};
        if (node.child != nullptr) work = ChildWork{GraphOf(*node.child)};
        AddNode(&made.emplace_back(), graph, {}, std::move(work));
    }
    for (std::size_t i = 0; i < made.size(); ++i) {
        for (const std::size_t dependency : exec.nodes[i].dependencies) {
            nodes_.at(made[i]).dependencies.push_back(made[dependency]);
        }
    }
    return graph;
}

std::shared_ptr<ExecGraph> GraphStore::Instantiate(cudaGraph_t graph, cudaGraphNode_t& inCycle) {
    auto exec = std::make_shared<ExecGraph>();
    const std::vector<cudaGraphNode_t>& nodes = FindGraph(graph)->nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) exec->indexOf.emplace(nodes[i], i);
    std::vector<std::size_t> waiting(nodes.size());
    std::vector<std::vector<std::size_t>> dependents(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& node = nodes_.at(nodes[i]);
        ExecNode made{nodes[i], node.work, {}, true, nullptr};
        for (const cudaGraphNode_t dependency : node.dependencies) {
            made.dependencies.push_back(exec->indexOf.at(dependency));
            dependents[made.dependencies.back()].push_back(i);
        }
        waiting[i] = made.dependencies.size();
        if (const auto* child = std::get_if<ChildWork>(&node.work)) {
            made.child = Instantiate(child->graph, inCycle);
            if (made.child == nullptr) return nullptr;
        }
        exec->nodes.push_back(std::move(made));
    }
    // Dependencies first; among the nodes ready at once, the one made first.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (waiting[i] == 0) ready.push(i);
    while (!ready.empty()) {
        const std::size_t next = ready.top();
        ready.pop();
        exec->order.push_back(next);
        for (const std::size_t dependent : dependents[next])
            if (--waiting[dependent] == 0) ready.push(dependent);
    }
    if (exec->order.size() != nodes.size()) {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (waiting[i] != 0) {
                inCycle = nodes[i];
                break;
            }
        return nullptr;
    }
    return exec;
}

std::shared_ptr<GraphAllocation> GraphAllocation::Reserve(std::size_t size) {
    void* address = nullptr;
    unsigned long long id = 0;
    if (RuntimeState::Shared().Memory().Reserve(&address, size, id) != cudaSuccess) return nullptr;
    return std::shared_ptr<GraphAllocation>(new GraphAllocation(address, size, id));
}

GraphAllocation::~GraphAllocation() { RuntimeState::Shared().Memory().Release(address_, id_); }

bool GraphStore::HasMemoryNodes(cudaGraph_t graph) {
    const Graph* found = FindGraph(graph);
    return found != nullptr && std::any_of(found->nodes.begin(), found->nodes.end(),
                                           [&](cudaGraphNode_t node) { return IsMemoryWork(nodes_.at(node).work); });
}

bool GraphStore::HasExecOf(cudaGraph_t graph) const {
    return std::any_of(execs_.begin(), execs_.end(), [&](const auto& exec) { return exec.second->madeFrom == graph; });
}

cudaGraphExec_t GraphStore::AddExec(std::shared_ptr<ExecGraph> exec) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle, never dereferenced
    const auto handle = reinterpret_cast<cudaGraphExec_t>(NextHandle());
    execs_.emplace(handle, std::move(exec));
    return handle;
}

std::shared_ptr<ExecGraph> GraphStore::FindExec(cudaGraphExec_t exec) {
    const auto at = execs_.find(exec);
    return at == execs_.end() ? nullptr : at->second;
}

bool GraphStore::DestroyExec(cudaGraphExec_t exec) { return execs_.erase(exec) == 1; }

void GraphStore::Clear() {
    const std::lock_guard lock(mutex_);
    graphs_.clear();
    nodes_.clear();
    execs_.clear();
}

GraphStore& Graphs() { return RuntimeState::Shared().GraphObjects(); }

}  // namespace host_stand_in
