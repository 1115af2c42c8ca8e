// Stream capture on the host stand-in: the captures under way, the streams taking part in each
// with the nodes their next work depends on, the events recorded within them, and the calls
// that begin, query and end them or that a capture refuses.
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::Graphs;
using host_stand_in::NodeWork;
using host_stand_in::RecordError;

// The stream a handle names for the calling thread: 0 and cudaStreamLegacy name the legacy
// stream, and cudaStreamPerThread this host thread's own stream, which no other thread's reaches.
struct StreamKey {
    cudaStream_t handle;
    unsigned long long perThreadOf = 0;  // the number of the thread whose per-thread stream it is; else 0
    auto operator<=>(const StreamKey&) const = default;
};

unsigned long long ThisThreadsNumber() {
    static std::atomic<unsigned long long> last{0};
    thread_local const unsigned long long number = ++last;
    return number;
}

StreamKey Resolved(cudaStream_t stream) {
    if (stream == nullptr) return {cudaStreamLegacy};
    if (stream == cudaStreamPerThread) return {stream, ThisThreadsNumber()};
    return {stream};
}

struct Capture {
    unsigned long long id;
    cudaGraph_t graph;
    bool madeTheGraph;  // by cudaStreamBeginCapture, so destroyed with an invalidated capture
    cudaStreamCaptureMode mode;
    std::thread::id thread;
    StreamKey origin;
    bool invalidated = false;
};

// A stream's part in a capture: the nodes its next work depends on.
struct Taking {
    std::shared_ptr<Capture> capture;
    std::vector<cudaGraphNode_t> dependencies;
    std::vector<cudaGraphEdgeData> edgeData;  // as many defaults, handed out by cudaStreamGetCaptureInfo
};

// The nodes that the stream's next work depends on as well, each once.
void AddDependencies(Taking& taking, std::span<const cudaGraphNode_t> nodes) {
    for (const cudaGraphNode_t node : nodes) {
        if (std::find(taking.dependencies.begin(), taking.dependencies.end(), node) == taking.dependencies.end()) {
            taking.dependencies.push_back(node);
        }
    }
}

thread_local cudaStreamCaptureMode threadMode = cudaStreamCaptureModeGlobal;

// Whether work on the legacy stream waits for the stream's, as it does for a stream made without
// cudaStreamNonBlocking.
bool SynchronisesWithLegacy(cudaStream_t stream) {
    host_stand_in::Stream found{};
    return host_stand_in::RuntimeState::Shared().Handles().Find(stream, found) &&
           (found.flags & cudaStreamNonBlocking) == 0;
}

class Captures {
public:
    static Captures& Shared() {
        static Captures captures;
        return captures;
    }

    // Read without the lock on every launch and copy: no capture, no cost.
    bool AnyActive() const { return streamsTaking_.load(std::memory_order_acquire) != 0; }

    std::mutex& Mutex() { return mutex_; }
    // With Mutex() held, as every call below.
    Taking* Find(cudaStream_t stream) { return Find(Resolved(stream)); }
    Taking* Find(const StreamKey& stream) {
        const auto at = streams_.find(stream);
        return at == streams_.end() ? nullptr : &at->second;
    }
    void Join(cudaStream_t stream, Taking taking) {
        streams_.insert_or_assign(Resolved(stream), std::move(taking));
        streamsTaking_.store(streams_.size(), std::memory_order_release);
    }
    void Leave(cudaStream_t stream) {
        streams_.erase(Resolved(stream));
        streamsTaking_.store(streams_.size(), std::memory_order_release);
    }
    // Every stream leaves the capture, and its events are no longer captured ones.
    void End(const std::shared_ptr<Capture>& capture) {
        std::erase_if(streams_, [&](const auto& entry) { return entry.second.capture == capture; });
        std::erase_if(events_, [&](const auto& entry) { return entry.second.capture == capture; });
        streamsTaking_.store(streams_.size(), std::memory_order_release);
    }
    void EndAll() {
        streams_.clear();
        events_.clear();
        streamsTaking_.store(0, std::memory_order_release);
    }
    std::vector<std::shared_ptr<Capture>> Active() const {
        std::set<std::shared_ptr<Capture>> all;
        for (const auto& [stream, taking] : streams_) all.insert(taking.capture);
        return {all.begin(), all.end()};
    }
    // The captures a stream that synchronises with the legacy one takes part in.
    std::vector<std::shared_ptr<Capture>> OfBlockingStreams() const {
        std::set<std::shared_ptr<Capture>> all;
        for (const auto& [stream, taking] : streams_)
            if (SynchronisesWithLegacy(stream.handle)) all.insert(taking.capture);
        return {all.begin(), all.end()};
    }
    std::vector<StreamKey> StreamsOf(const std::shared_ptr<Capture>& capture) const {
        std::vector<StreamKey> streams;
        for (const auto& [stream, taking] : streams_)
            if (taking.capture == capture) streams.push_back(stream);
        return streams;
    }

    Taking* FindEvent(cudaEvent_t event) {
        const auto at = events_.find(event);
        return at == events_.end() ? nullptr : &at->second;
    }
    void RecordEvent(cudaEvent_t event, const Taking& taking) {
        events_.insert_or_assign(event, Taking{taking.capture, taking.dependencies, {}});
    }
    void ForgetEvent(cudaEvent_t event) { events_.erase(event); }

    unsigned long long NextId() { return ++lastId_; }

private:
    std::mutex mutex_;
    std::map<StreamKey, Taking> streams_;
    std::map<cudaEvent_t, Taking> events_;
    std::atomic<std::size_t> streamsTaking_{0};
    unsigned long long lastId_ = 0;
};

Captures& All() { return Captures::Shared(); }

using Lock = std::lock_guard<std::mutex>;

// A call that the captures forbid: each is invalidated, and the call fails with error; with
// none, the call goes ahead.
cudaError_t Refuse(const std::vector<std::shared_ptr<Capture>>& forbidding, cudaError_t error) {
    if (forbidding.empty()) return cudaSuccess;
    for (const auto& capture : forbidding) capture->invalidated = true;
    return RecordError(error);
}

// Each of the nodes is one of the ancestors of the others, or one of them. With the store's lock held.
bool AllJoined(const std::vector<cudaGraphNode_t>& nodes, const std::vector<cudaGraphNode_t>& into) {
    std::set<cudaGraphNode_t> reached(into.begin(), into.end());
    std::vector<cudaGraphNode_t> next(into.begin(), into.end());
    while (!next.empty()) {
        const cudaGraphNode_t node = next.back();
        next.pop_back();
        for (const cudaGraphNode_t dependency : Graphs().FindNode(node)->dependencies)
            if (reached.insert(dependency).second) next.push_back(dependency);
    }
    return std::all_of(nodes.begin(), nodes.end(), [&](cudaGraphNode_t node) { return reached.count(node) == 1; });
}

cudaError_t Begin(cudaStream_t stream, cudaGraph_t graph, std::span<const cudaGraphNode_t> dependencies,
                  cudaStreamCaptureMode mode) {
    if (mode != cudaStreamCaptureModeGlobal && mode != cudaStreamCaptureModeThreadLocal &&
        mode != cudaStreamCaptureModeRelaxed) {
        return RecordError(cudaErrorInvalidValue);
    }
    if (Resolved(stream).handle == cudaStreamLegacy) return RecordError(cudaErrorStreamCaptureUnsupported);
    if (!host_stand_in::RuntimeState::Shared().Handles().IsStream(stream)) {
        return RecordError(cudaErrorInvalidResourceHandle);
    }
    const Lock lock(All().Mutex());
    if (All().Find(stream) != nullptr) return RecordError(cudaErrorIllegalState);
    const Lock storeLock(Graphs().Mutex());
    const bool madeTheGraph = graph == nullptr;
    if (madeTheGraph) {
        graph = Graphs().MakeGraph();
    } else {
        if (Graphs().FindGraph(graph) == nullptr) return RecordError(cudaErrorInvalidValue);
        for (const cudaGraphNode_t dependency : dependencies) {
            const host_stand_in::Node* node = Graphs().FindNode(dependency);
            if (node == nullptr || node->graph != graph) return RecordError(cudaErrorInvalidValue);
        }
    }
    auto capture = std::make_shared<Capture>(
        Capture{All().NextId(), graph, madeTheGraph, mode, std::this_thread::get_id(), Resolved(stream)});
    All().Join(stream, Taking{std::move(capture), {dependencies.begin(), dependencies.end()}, {}});
    return cudaSuccess;
}

}  // namespace

namespace host_stand_in {

bool StreamCaptures(cudaStream_t stream) {
    if (!All().AnyActive()) return false;
    const Lock lock(All().Mutex());
    return All().Find(stream) != nullptr;
}

cudaError_t CaptureWork(cudaStream_t stream, NodeWork work) {
    const Lock lock(All().Mutex());
    Taking* taking = All().Find(stream);
    if (taking == nullptr) return RecordError(cudaErrorIllegalState);
    if (taking->capture->invalidated) return RecordError(cudaErrorStreamCaptureInvalidated);
    const Lock storeLock(Graphs().Mutex());
    cudaGraphNode_t node = nullptr;
    if (const cudaError_t refused =
            Graphs().AddNode(&node, taking->capture->graph, taking->dependencies, std::move(work));
        refused != cudaSuccess) {
        taking->capture->invalidated = true;
        return RecordError(refused);
    }
    taking->dependencies.assign(1, node);
    return cudaSuccess;
}

cudaError_t CaptureKernelLaunch(const LaunchConfiguration& configuration, const void* kernel, const KernelShape& shape,
                                void** args) {
    // Known by its address from now on, as a kernel node's function may name it.
    if (KnownKernel(kernel).launch == nullptr) RememberKernel(kernel, shape);
    return CaptureWork(configuration.stream,
                       KernelWork{kernel, shape, configuration.grid, configuration.block,
                                  static_cast<unsigned int>(configuration.sharedBytes),
                                  KernelArguments(*shape.parameters, args), configuration.cooperative});
}

cudaError_t CaptureGraphLaunch(cudaStream_t stream, const ExecGraph& exec) {
    cudaGraph_t child = nullptr;
    {
        const Lock storeLock(Graphs().Mutex());
        child = Graphs().GraphOf(exec);
    }
    const cudaError_t captured = CaptureWork(stream, ChildWork{child});
    if (captured != cudaSuccess) {
        const Lock storeLock(Graphs().Mutex());
        Graphs().DestroyGraph(child);
    }
    return captured;
}

cudaError_t CaptureEventRecord(cudaEvent_t event, cudaStream_t stream, unsigned int flags) {
    Event found{};
    if (!RuntimeState::Shared().Handles().Find(event, found)) return RecordError(cudaErrorInvalidResourceHandle);
    if ((flags & cudaEventRecordExternal) != 0) {
        if (const cudaError_t refused = CaptureWork(stream, EventRecordWork{event}); refused != cudaSuccess) {
            return refused;
        }
    }
    const Lock lock(All().Mutex());
    Taking* taking = All().Find(stream);
    if (taking == nullptr) return RecordError(cudaErrorIllegalState);
    if (taking->capture->invalidated) return RecordError(cudaErrorStreamCaptureInvalidated);
    All().RecordEvent(event, *taking);
    return cudaSuccess;
}

bool IsCapturedEvent(cudaEvent_t event) {
    if (!All().AnyActive()) return false;
    const Lock lock(All().Mutex());
    return All().FindEvent(event) != nullptr;
}

void ForgetCapturedEvent(cudaEvent_t event) {
    if (!All().AnyActive()) return;
    const Lock lock(All().Mutex());
    All().ForgetEvent(event);
}

cudaError_t CaptureEventWait(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
    if ((flags & cudaEventWaitExternal) != 0) return CaptureWork(stream, EventWaitWork{event});
    const Lock lock(All().Mutex());
    Taking* waiting = All().Find(stream);
    const Taking* recorded = All().FindEvent(event);
    if (recorded == nullptr) {
        if (waiting == nullptr) return cudaSuccess;
        // A capturing stream that waits for work outside the capture.
        waiting->capture->invalidated = true;
        return RecordError(cudaErrorStreamCaptureIsolation);
    }
    if (waiting == nullptr) {
        // The stream joins the capture where the event was recorded.
        All().Join(stream, Taking{recorded->capture, recorded->dependencies, {}});
        return cudaSuccess;
    }
    if (waiting->capture != recorded->capture) {
        waiting->capture->invalidated = recorded->capture->invalidated = true;
        return RecordError(cudaErrorStreamCaptureMerge);
    }
    if (waiting->capture->invalidated) return RecordError(cudaErrorStreamCaptureInvalidated);
    AddDependencies(*waiting, recorded->dependencies);
    return cudaSuccess;
}

cudaError_t RefuseUnsafeCall() {
    if (!All().AnyActive() || threadMode == cudaStreamCaptureModeRelaxed) return cudaSuccess;
    const Lock lock(All().Mutex());
    std::vector<std::shared_ptr<Capture>> forbidding;
    for (const auto& capture : All().Active()) {
        const bool own = capture->thread == std::this_thread::get_id();
        if ((own && capture->mode != cudaStreamCaptureModeRelaxed) ||
            (!own && threadMode == cudaStreamCaptureModeGlobal && capture->mode == cudaStreamCaptureModeGlobal)) {
            forbidding.push_back(capture);
        }
    }
    return Refuse(forbidding, cudaErrorStreamCaptureUnsupported);
}

cudaError_t RefuseLegacyStreamWork() {
    if (!All().AnyActive()) return cudaSuccess;
    const Lock lock(All().Mutex());
    return Refuse(All().OfBlockingStreams(), cudaErrorStreamCaptureImplicit);
}

cudaError_t RefuseOnCapturingStream(cudaStream_t stream) {
    if (!All().AnyActive()) return cudaSuccess;
    const Lock lock(All().Mutex());
    Taking* taking = All().Find(stream);
    if (taking == nullptr) return cudaSuccess;
    taking->capture->invalidated = true;
    return RecordError(cudaErrorStreamCaptureUnsupported);
}

cudaError_t RefuseSynchronousCall() {
    if (const cudaError_t refused = RefuseUnsafeCall(); refused != cudaSuccess) return refused;
    return RefuseLegacyStreamWork();
}

cudaError_t RefuseDeviceSynchronization() {
    if (!All().AnyActive()) return cudaSuccess;
    const Lock lock(All().Mutex());
    return Refuse(All().Active(), cudaErrorStreamCaptureUnsupported);
}

void LeaveCaptureOnDestroy(cudaStream_t stream) {
    if (!All().AnyActive()) return;
    const Lock lock(All().Mutex());
    const Taking* taking = All().Find(stream);
    if (taking == nullptr) return;
    const std::shared_ptr<Capture> capture = taking->capture;
    capture->invalidated = true;
    if (capture->origin != Resolved(stream)) {
        All().Leave(stream);
        return;
    }
    All().End(capture);
    if (capture->madeTheGraph) {
        const Lock storeLock(Graphs().Mutex());
        Graphs().DestroyGraph(capture->graph);
    }
}

void EndAllCaptures() {
    const Lock lock(All().Mutex());
    All().EndAll();
}

}  // namespace host_stand_in

cudaError_t cudaStreamBeginCapture(cudaStream_t stream, cudaStreamCaptureMode mode) {
    return Begin(stream, nullptr, {}, mode);
}

cudaError_t cudaStreamBeginCaptureToGraph(cudaStream_t stream, cudaGraph_t graph, const cudaGraphNode_t* dependencies,
                                          const cudaGraphEdgeData* edgeData, std::size_t count,
                                          cudaStreamCaptureMode mode) {
    if (graph == nullptr || (count != 0 && dependencies == nullptr)) return RecordError(cudaErrorInvalidValue);
    if (!host_stand_in::DefaultEdges(edgeData, count)) return RecordError(cudaErrorNotSupported);
    return Begin(stream, graph, {dependencies, count}, mode);
}

cudaError_t cudaStreamEndCapture(cudaStream_t stream, cudaGraph_t* graph) {
    if (graph == nullptr) return RecordError(cudaErrorInvalidValue);
    const Lock lock(All().Mutex());
    Taking* taking = All().Find(stream);
    if (taking == nullptr) return RecordError(cudaErrorIllegalState);
    const std::shared_ptr<Capture> capture = taking->capture;
    if (capture->origin != Resolved(stream)) {
        capture->invalidated = true;
        return RecordError(cudaErrorStreamCaptureUnmatched);
    }
    if (capture->mode != cudaStreamCaptureModeRelaxed && capture->thread != std::this_thread::get_id()) {
        return RecordError(cudaErrorStreamCaptureWrongThread);
    }
    const Lock storeLock(Graphs().Mutex());
    bool joined = true;
    for (const StreamKey& other : All().StreamsOf(capture)) {
        if (other != capture->origin)
            joined = joined && AllJoined(All().Find(other)->dependencies, taking->dependencies);
    }
    All().End(capture);
    *graph = nullptr;
    if (capture->invalidated || !joined) {
        if (capture->madeTheGraph) Graphs().DestroyGraph(capture->graph);
        return RecordError(capture->invalidated ? cudaErrorStreamCaptureInvalidated : cudaErrorStreamCaptureUnjoined);
    }
    *graph = capture->graph;
    return cudaSuccess;
}

cudaError_t cudaStreamIsCapturing(cudaStream_t stream, cudaStreamCaptureStatus* status) {
    return cudaStreamGetCaptureInfo(stream, status);
}

cudaError_t cudaStreamGetCaptureInfo(cudaStream_t stream, cudaStreamCaptureStatus* status, unsigned long long* id,
                                     cudaGraph_t* graph, const cudaGraphNode_t** dependencies,
                                     const cudaGraphEdgeData** edgeData, std::size_t* count) {
    if (status == nullptr || (edgeData != nullptr && dependencies == nullptr)) {
        return RecordError(cudaErrorInvalidValue);
    }
    if (!host_stand_in::RuntimeState::Shared().Handles().IsStream(stream)) {
        return RecordError(cudaErrorInvalidResourceHandle);
    }
    const Lock lock(All().Mutex());
    // Asked of the legacy stream while a blocking stream captures, the runtime answers
    // cudaErrorStreamCaptureImplicit and leaves that capture valid.
    if (Resolved(stream).handle == cudaStreamLegacy && !All().OfBlockingStreams().empty()) {
        return RecordError(cudaErrorStreamCaptureImplicit);
    }
    Taking* taking = All().Find(stream);
    if (taking == nullptr) {
        *status = cudaStreamCaptureStatusNone;
        return cudaSuccess;
    }
    *status = taking->capture->invalidated ? cudaStreamCaptureStatusInvalidated : cudaStreamCaptureStatusActive;
    if (*status != cudaStreamCaptureStatusActive) return cudaSuccess;
    if (id != nullptr) *id = taking->capture->id;
    if (graph != nullptr) *graph = taking->capture->graph;
    if (dependencies != nullptr) *dependencies = taking->dependencies.data();
    if (edgeData != nullptr) {
        taking->edgeData.assign(taking->dependencies.size(), cudaGraphEdgeData{});
        *edgeData = taking->edgeData.data();
    }
    if (count != nullptr) *count = taking->dependencies.size();
    return cudaSuccess;
}

cudaError_t cudaStreamUpdateCaptureDependencies(cudaStream_t stream, cudaGraphNode_t* dependencies,
                                                const cudaGraphEdgeData* edgeData, std::size_t count,
                                                unsigned int flags) {
    if ((count != 0 && dependencies == nullptr) ||
        (flags != cudaStreamAddCaptureDependencies && flags != cudaStreamSetCaptureDependencies)) {
        return RecordError(cudaErrorInvalidValue);
    }
    if (!host_stand_in::DefaultEdges(edgeData, count)) return RecordError(cudaErrorNotSupported);
    const Lock lock(All().Mutex());
    Taking* taking = All().Find(stream);
    if (taking == nullptr) return RecordError(cudaErrorIllegalState);
    const Lock storeLock(Graphs().Mutex());
    for (std::size_t i = 0; i < count; ++i) {
        const host_stand_in::Node* node = Graphs().FindNode(dependencies[i]);
        if (node == nullptr || node->graph != taking->capture->graph) return RecordError(cudaErrorInvalidValue);
    }
    if (flags == cudaStreamSetCaptureDependencies) taking->dependencies.clear();
    AddDependencies(*taking, {dependencies, count});
    return cudaSuccess;
}

cudaError_t cudaThreadExchangeStreamCaptureMode(cudaStreamCaptureMode* mode) {
    if (mode == nullptr || (*mode != cudaStreamCaptureModeGlobal && *mode != cudaStreamCaptureModeThreadLocal &&
                            *mode != cudaStreamCaptureModeRelaxed)) {
        return RecordError(cudaErrorInvalidValue);
    }
    std::swap(*mode, threadMode);
    return cudaSuccess;
}
