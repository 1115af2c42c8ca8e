// The stand-in's stream capture: the work issued to a capturing stream is recorded, not run,
// and the graph made of it does what the work does when run directly; streams join a capture
// through events; the calls a GPU refuses during a capture fail as the runtime fails them and
// invalidate it.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

__global__ void Squared(const int* in, int* out) { out[threadIdx.x] = in[threadIdx.x] * in[threadIdx.x]; }

// A host function that notes the first value of the result it runs after.
struct Seen {
    const int* values;
    std::vector<int> firsts;
};
void CUDART_CB NoteFirst(void* seen) {
    auto* s = static_cast<Seen*>(seen);
    s->firsts.push_back(s->values[0]);
}

class StreamCapture : public testing::Test {
protected:
    static constexpr unsigned int N = 16;
    void SetUp() override {
        for (unsigned int i = 0; i < N; ++i) input_[i] = int(i) + 1;
        ASSERT_EQ(cudaMalloc(&in_, N * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaMalloc(&out_, N * sizeof(int)), cudaSuccess);
        ASSERT_EQ(cudaStreamCreate(&stream_), cudaSuccess);
    }
    void TearDown() override {
        cudaStreamCaptureStatus status{};
        EXPECT_EQ(cudaStreamIsCapturing(stream_, &status), cudaSuccess);
        if (status != cudaStreamCaptureStatusNone) {
            cudaGraph_t left = nullptr;
            cudaStreamEndCapture(stream_, &left);
            if (left != nullptr) cudaGraphDestroy(left);
        }
        cudaGetLastError();
        EXPECT_EQ(cudaStreamDestroy(stream_), cudaSuccess);
        EXPECT_EQ(cudaFree(in_), cudaSuccess);
        EXPECT_EQ(cudaFree(out_), cudaSuccess);
    }
    // Copy in, square, copy back, note: the work the tests run directly and capture.
    void IssueWork(std::vector<int>& result, Seen& seen) {
        ASSERT_EQ(cudaMemcpyAsync(in_, input_, N * sizeof(int), cudaMemcpyHostToDevice, stream_), cudaSuccess);
        host_stand_in::ChevronLaunch<Squared>(dim3(1), dim3(N), 0, stream_)(in_, out_);
        ASSERT_EQ(cudaGetLastError(), cudaSuccess);
        ASSERT_EQ(cudaMemcpyAsync(result.data(), out_, N * sizeof(int), cudaMemcpyDeviceToHost, stream_), cudaSuccess);
        ASSERT_EQ(cudaLaunchHostFunc(stream_, NoteFirst, &seen), cudaSuccess);
    }
    cudaGraph_t Captured(const std::function<void()>& work) {
        EXPECT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeGlobal), cudaSuccess);
        work();
        cudaGraph_t graph = nullptr;
        EXPECT_EQ(cudaStreamEndCapture(stream_, &graph), cudaSuccess);
        return graph;
    }

    int input_[N];
    int *in_ = nullptr, *out_ = nullptr;
    cudaStream_t stream_ = nullptr;
};

TEST_F(StreamCapture, AGraphOfCapturedWorkDoesWhatTheWorkDoesDirectly) {
    std::vector<int> direct(N, -1), replayed(N, -1);
    Seen seenDirect{direct.data(), {}}, seenReplayed{replayed.data(), {}};
    IssueWork(direct, seenDirect);
    ASSERT_EQ(cudaStreamSynchronize(stream_), cudaSuccess);

    ASSERT_EQ(cudaMemset(out_, 0, N * sizeof(int)), cudaSuccess);
    const cudaGraph_t graph = Captured([&] { IssueWork(replayed, seenReplayed); });
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(replayed, std::vector<int>(N, -1)) << "captured work does not run";
    EXPECT_TRUE(seenReplayed.firsts.empty());
    std::size_t count = 0, edges = 0;
    ASSERT_EQ(cudaGraphGetNodes(graph, nullptr, &count), cudaSuccess);
    ASSERT_EQ(cudaGraphGetEdges(graph, nullptr, nullptr, nullptr, &edges), cudaSuccess);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(edges, 3u) << "one stream's work is a chain";

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream_), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream_), cudaSuccess);
    EXPECT_EQ(replayed, direct);
    EXPECT_EQ(seenReplayed.firsts, seenDirect.firsts) << "the host function ran after the copy back";
    EXPECT_EQ(seenDirect.firsts, std::vector<int>{1});
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
}

// Another stream joins the capture by waiting for an event recorded on it, works beside it, and
// is joined back the same way; the graph has the two branches.
TEST_F(StreamCapture, StreamsForkAndJoinThroughEvents) {
    cudaStream_t other = nullptr;
    cudaEvent_t forked = nullptr, done = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&other, cudaStreamNonBlocking), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&forked), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&done), cudaSuccess);
    std::vector<int> squares(N, -1);
    int copied[N] = {};

    const cudaGraph_t graph = Captured([&] {
        ASSERT_EQ(cudaMemcpyAsync(in_, input_, N * sizeof(int), cudaMemcpyHostToDevice, stream_), cudaSuccess);
        ASSERT_EQ(cudaEventRecord(forked, stream_), cudaSuccess);
        EXPECT_EQ(cudaEventQuery(forked), cudaErrorCapturedEvent) << "an event of a capture stands for no work yet";
        ASSERT_EQ(cudaStreamWaitEvent(other, forked, 0), cudaSuccess);
        cudaStreamCaptureStatus status{};
        ASSERT_EQ(cudaStreamIsCapturing(other, &status), cudaSuccess);
        EXPECT_EQ(status, cudaStreamCaptureStatusActive);
        host_stand_in::ChevronLaunch<Squared>(dim3(1), dim3(N), 0, stream_)(in_, out_);
        ASSERT_EQ(cudaMemcpyAsync(copied, in_, N * sizeof(int), cudaMemcpyDeviceToHost, other), cudaSuccess);
        ASSERT_EQ(cudaEventRecord(done, other), cudaSuccess);
        ASSERT_EQ(cudaStreamWaitEvent(stream_, done, 0), cudaSuccess);
        ASSERT_EQ(cudaMemcpyAsync(squares.data(), out_, N * sizeof(int), cudaMemcpyDeviceToHost, stream_), cudaSuccess);
    });
    ASSERT_NE(graph, nullptr);
    cudaStreamCaptureStatus status{};
    ASSERT_EQ(cudaStreamIsCapturing(other, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusNone) << "a joined stream leaves with the capture";
    cudaGraphNode_t roots[2] = {};
    std::size_t count = 2, edges = 0;
    ASSERT_EQ(cudaGraphGetRootNodes(graph, roots, &count), cudaSuccess);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(cudaGraphGetEdges(graph, nullptr, nullptr, nullptr, &edges), cudaSuccess);
    EXPECT_EQ(edges, 4u) << "copy in -> square, copy in -> copy aside, both -> copy back";

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream_), cudaSuccess);
    for (unsigned int i = 0; i < N; ++i) {
        ASSERT_EQ(squares[i], input_[i] * input_[i]) << "element " << i;
        ASSERT_EQ(copied[i], input_[i]) << "element " << i;
    }
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(forked), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(done), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
}

// An asynchronous copy of in_ to out_ on a capturing stream is recorded as a copy, not refused
// as a synchronous one nor run, and the graph makes it.
struct RecordedCopy {
    const char* name;
    std::function<cudaError_t(cudaStream_t capturing, int* to, const int* from, std::size_t bytes)> issue;
};
void PrintTo(const RecordedCopy& c, std::ostream* out) { *out << c.name; }

class CopyOnACapturingStream : public StreamCapture, public testing::WithParamInterface<RecordedCopy> {};

TEST_P(CopyOnACapturingStream, IsRecordedAndRunsWithTheGraph) {
    ASSERT_EQ(cudaMemcpy(in_, input_, N * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemset(out_, 0, N * sizeof(int)), cudaSuccess);
    const cudaGraph_t graph =
        Captured([&] { EXPECT_EQ(GetParam().issue(stream_, out_, in_, N * sizeof(int)), cudaSuccess); });
    ASSERT_NE(graph, nullptr);
    int before[N] = {};
    ASSERT_EQ(cudaMemcpy(before, out_, sizeof before, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(before[N - 1], 0) << "the captured copy ran during the capture";

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream_), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream_), cudaSuccess);
    int after[N] = {};
    ASSERT_EQ(cudaMemcpy(after, out_, sizeof after, cudaMemcpyDeviceToHost), cudaSuccess);
    for (unsigned int i = 0; i < N; ++i) ASSERT_EQ(after[i], input_[i]) << "element " << i;
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
}

const RecordedCopy RECORDED_COPIES[] = {
    {"PeerCopy3D",
     [](cudaStream_t s, int* to, const int* from, std::size_t bytes) {
         cudaMemcpy3DPeerParms peer{};
         peer.srcPtr = make_cudaPitchedPtr(const_cast<int*>(from), bytes, bytes, 1);
         peer.dstPtr = make_cudaPitchedPtr(to, bytes, bytes, 1);
         peer.extent = make_cudaExtent(bytes, 1, 1);
         return cudaMemcpy3DPeerAsync(&peer, s);
     }},
    {"PeerCopy", [](cudaStream_t s, int* to, const int* from,
                    std::size_t bytes) { return cudaMemcpyPeerAsync(to, 0, from, 0, bytes, s); }},
};
INSTANTIATE_TEST_SUITE_P(Calls, CopyOnACapturingStream, testing::ValuesIn(RECORDED_COPIES),
                         [](const auto& info) { return std::string(info.param.name); });

__device__ int capturedValues[16];

// Copies into a variable and back out of it on a capturing stream are recorded, and neither
// end changes until the graph runs.
TEST_F(StreamCapture, CopiesToAndFromAVariableAreRecorded) {
    static_assert(sizeof capturedValues == N * sizeof(int));
    const int zeros[N] = {};
    ASSERT_EQ(cudaMemcpyToSymbol(capturedValues, zeros, sizeof zeros), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(in_, input_, N * sizeof(int), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemset(out_, 0, N * sizeof(int)), cudaSuccess);
    const cudaGraph_t graph = Captured([&] {
        EXPECT_EQ(cudaMemcpyToSymbolAsync(capturedValues, in_, N * sizeof(int), 0, cudaMemcpyDeviceToDevice, stream_),
                  cudaSuccess);
        EXPECT_EQ(
            cudaMemcpyFromSymbolAsync(out_, capturedValues, N * sizeof(int), 0, cudaMemcpyDeviceToDevice, stream_),
            cudaSuccess);
    });
    ASSERT_NE(graph, nullptr);
    std::size_t count = 0;
    ASSERT_EQ(cudaGraphGetNodes(graph, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 2u);
    int inVariable[N] = {}, inOut[N] = {};
    ASSERT_EQ(cudaMemcpyFromSymbol(inVariable, capturedValues, sizeof inVariable), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(inOut, out_, sizeof inOut, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(inVariable[N - 1], 0) << "the copy into the variable ran during the capture";
    EXPECT_EQ(inOut[N - 1], 0) << "the copy out of the variable ran during the capture";

    cudaGraphExec_t exec = nullptr;
    ASSERT_EQ(cudaGraphInstantiate(&exec, graph, 0), cudaSuccess);
    ASSERT_EQ(cudaGraphLaunch(exec, stream_), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream_), cudaSuccess);
    ASSERT_EQ(cudaMemcpyFromSymbol(inVariable, capturedValues, sizeof inVariable), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(inOut, out_, sizeof inOut, cudaMemcpyDeviceToHost), cudaSuccess);
    for (unsigned int i = 0; i < N; ++i) {
        ASSERT_EQ(inVariable[i], input_[i]) << "element " << i;
        ASSERT_EQ(inOut[i], input_[i]) << "element " << i;
    }
    EXPECT_EQ(cudaGraphExecDestroy(exec), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
}

TEST_F(StreamCapture, EndingWhereNoCaptureBeganIsRefused) {
    cudaGraph_t graph = nullptr;
    EXPECT_EQ(cudaStreamEndCapture(stream_, &graph), cudaErrorIllegalState) << "a stream that does not capture";

    cudaStream_t other = nullptr;
    cudaEvent_t forked = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&other, cudaStreamNonBlocking), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&forked), cudaSuccess);
    ASSERT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeGlobal), cudaSuccess);
    EXPECT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeGlobal), cudaErrorIllegalState);
    ASSERT_EQ(cudaEventRecord(forked, stream_), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(other, forked, 0), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), other), cudaSuccess);
    EXPECT_EQ(cudaStreamEndCapture(other, &graph), cudaErrorStreamCaptureUnmatched) << "a stream that only joined";
    EXPECT_EQ(cudaStreamEndCapture(stream_, &graph), cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(graph, nullptr);

    // Work left on a stream that was never joined back.
    ASSERT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(forked, stream_), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(other, forked, 0), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), other), cudaSuccess);
    EXPECT_EQ(cudaStreamEndCapture(stream_, &graph), cudaErrorStreamCaptureUnjoined);
    EXPECT_EQ(graph, nullptr);
    cudaGetLastError();
    EXPECT_EQ(cudaEventDestroy(forked), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(other), cudaSuccess);
}

// Each call, made while stream_ (a blocking stream) captures in global mode, fails with its
// error, and the capture ends invalidated, with no graph.
struct Refused {
    const char* name;
    std::function<cudaError_t(cudaStream_t capturing, int* device)> call;
    cudaError_t error;
};
void PrintTo(const Refused& c, std::ostream* out) { *out << c.name; }

class RefusedDuringCapture : public StreamCapture, public testing::WithParamInterface<Refused> {};

TEST_P(RefusedDuringCapture, FailsAndInvalidatesTheCapture) {
    const Refused& c = GetParam();
    ASSERT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), stream_), cudaSuccess);

    EXPECT_EQ(c.call(stream_, out_), c.error);
    cudaStreamCaptureStatus status{};
    ASSERT_EQ(cudaStreamIsCapturing(stream_, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusInvalidated);
    EXPECT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), stream_), cudaErrorStreamCaptureInvalidated);
    cudaGraph_t graph = nullptr;
    EXPECT_EQ(cudaStreamEndCapture(stream_, &graph), cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(graph, nullptr);
    EXPECT_EQ(cudaGetLastError(), cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess) << "with the capture over, the call is taken again";
}

int hostValues[4];

const Refused REFUSED[] = {
    {"DeviceSynchronize", [](cudaStream_t, int*) { return cudaDeviceSynchronize(); },
     cudaErrorStreamCaptureUnsupported},
    {"SynchronizeTheCapturingStream", [](cudaStream_t s, int*) { return cudaStreamSynchronize(s); },
     cudaErrorStreamCaptureUnsupported},
    {"SynchronousCopy",
     [](cudaStream_t, int* d) { return cudaMemcpy(hostValues, d, sizeof hostValues, cudaMemcpyDeviceToHost); },
     cudaErrorStreamCaptureUnsupported},
    {"SynchronousCopyToAVariable",
     [](cudaStream_t, int*) { return cudaMemcpyToSymbol(capturedValues, hostValues, sizeof hostValues); },
     cudaErrorStreamCaptureUnsupported},
    {"SynchronousCopyFromAVariable",
     [](cudaStream_t, int*) { return cudaMemcpyFromSymbol(hostValues, capturedValues, sizeof hostValues); },
     cudaErrorStreamCaptureUnsupported},
    {"Malloc",
     [](cudaStream_t, int*) {
         void* p = nullptr;
         return cudaMalloc(&p, 64);
     },
     cudaErrorStreamCaptureUnsupported},
    {"WorkOnTheLegacyStream", [](cudaStream_t, int* d) { return cudaMemsetAsync(d, 0, sizeof(int), cudaStreamLegacy); },
     cudaErrorStreamCaptureImplicit},
    {"ACallbackOnTheCapturingStream",
     [](cudaStream_t s, int*) {
         return cudaStreamAddCallback(
             s, [](cudaStream_t, cudaError_t, void*) {}, nullptr, 0);
     },
     cudaErrorStreamCaptureUnsupported},
};
INSTANTIATE_TEST_SUITE_P(Calls, RefusedDuringCapture, testing::ValuesIn(REFUSED),
                         [](const auto& info) { return std::string(info.param.name); });

// The nodes a capturing stream's next work depends on, as cudaStreamUpdateCaptureDependencies
// adds them (each once) or sets them; edges of another kind than the default are refused.
TEST_F(StreamCapture, UpdatedDependenciesAreWhatTheNextWorkWaitsFor) {
    ASSERT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeGlobal), cudaSuccess);
    const auto last = [&] {
        cudaStreamCaptureStatus status{};
        const cudaGraphNode_t* dependencies = nullptr;
        std::size_t count = 0;
        EXPECT_EQ(cudaStreamGetCaptureInfo(stream_, &status, nullptr, nullptr, &dependencies, nullptr, &count),
                  cudaSuccess);
        return std::vector<cudaGraphNode_t>(dependencies, dependencies + count);
    };
    const auto dependenciesOf = [](cudaGraphNode_t node) {
        std::vector<cudaGraphNode_t> found(4);
        std::size_t count = found.size();
        EXPECT_EQ(cudaGraphNodeGetDependencies(node, found.data(), nullptr, &count), cudaSuccess);
        found.resize(count);
        return found;
    };
    ASSERT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), stream_), cudaSuccess);
    const std::vector<cudaGraphNode_t> first = last();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(cudaMemsetAsync(in_, 0, N * sizeof(int), stream_), cudaSuccess);
    const std::vector<cudaGraphNode_t> second = last();
    ASSERT_EQ(second.size(), 1u);

    cudaGraphNode_t both[] = {first[0], second[0]};
    ASSERT_EQ(cudaStreamUpdateCaptureDependencies(stream_, both, nullptr, 2, cudaStreamAddCaptureDependencies),
              cudaSuccess);
    EXPECT_EQ(last(), (std::vector<cudaGraphNode_t>{second[0], first[0]})) << "the second set is not added again";
    ASSERT_EQ(cudaMemsetAsync(out_, 1, N * sizeof(int), stream_), cudaSuccess);
    EXPECT_EQ(dependenciesOf(last()[0]), (std::vector<cudaGraphNode_t>{second[0], first[0]}));

    ASSERT_EQ(cudaStreamUpdateCaptureDependencies(stream_, both, nullptr, 1, cudaStreamSetCaptureDependencies),
              cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(out_, 2, N * sizeof(int), stream_), cudaSuccess);
    EXPECT_EQ(dependenciesOf(last()[0]), std::vector<cudaGraphNode_t>{first[0]}) << "set in place of the last";

    cudaGraphEdgeData programmatic{};
    programmatic.type = cudaGraphDependencyTypeProgrammatic;
    EXPECT_EQ(cudaStreamUpdateCaptureDependencies(stream_, both, &programmatic, 1, cudaStreamAddCaptureDependencies),
              cudaErrorNotSupported);
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaStreamEndCapture(stream_, &graph), cudaSuccess);
    std::size_t count = 0;
    ASSERT_EQ(cudaGraphGetNodes(graph, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
}

// In relaxed mode a thread may make the calls that could synchronise, and the capture goes on.
TEST_F(StreamCapture, ARelaxedThreadMayAllocateDuringACapture) {
    cudaStreamCaptureMode mode = cudaStreamCaptureModeRelaxed;
    ASSERT_EQ(cudaThreadExchangeStreamCaptureMode(&mode), cudaSuccess);
    EXPECT_EQ(mode, cudaStreamCaptureModeGlobal) << "a thread's mode starts as global";
    ASSERT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeRelaxed), cudaSuccess);
    void* more = nullptr;
    EXPECT_EQ(cudaMalloc(&more, 64), cudaSuccess);
    EXPECT_EQ(cudaFree(more), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), stream_), cudaSuccess);

    unsigned long long id = 0;
    cudaGraph_t capturing = nullptr;
    const cudaGraphNode_t* dependencies = nullptr;
    std::size_t count = 0;
    cudaStreamCaptureStatus status{};
    ASSERT_EQ(cudaStreamGetCaptureInfo(stream_, &status, &id, &capturing, &dependencies, nullptr, &count), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusActive);
    EXPECT_NE(id, 0u);
    ASSERT_EQ(count, 1u) << "the set just captured";
    cudaGraphNodeType type{};
    ASSERT_EQ(cudaGraphNodeGetType(dependencies[0], &type), cudaSuccess);
    EXPECT_EQ(type, cudaGraphNodeTypeMemset);
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaStreamEndCapture(stream_, &graph), cudaSuccess);
    EXPECT_EQ(graph, capturing);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
    ASSERT_EQ(cudaThreadExchangeStreamCaptureMode(&mode), cudaSuccess);
}

// Two host threads capture their own per-thread streams at once, through the one handle
// cudaStreamPerThread: each capture is its thread's, and each graph holds that thread's work alone.
TEST_F(StreamCapture, EachThreadCapturesItsOwnPerThreadStream) {
    constexpr int THREADS = 2;
    std::barrier bothCapturing(THREADS), bothIssued(THREADS);
    cudaGraph_t graphs[THREADS] = {};
    cudaError_t begun[THREADS] = {}, ended[THREADS] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            begun[t] = cudaStreamBeginCapture(cudaStreamPerThread, cudaStreamCaptureModeThreadLocal);
            bothCapturing.arrive_and_wait();
            cudaMemsetAsync(out_ + t, 0x10 + t, sizeof(int), cudaStreamPerThread);
            bothIssued.arrive_and_wait();
            ended[t] = cudaStreamEndCapture(cudaStreamPerThread, &graphs[t]);
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (int t = 0; t < THREADS; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(begun[t], cudaSuccess);
        ASSERT_EQ(ended[t], cudaSuccess);
        cudaGraphNode_t nodes[2] = {};
        std::size_t count = 2;
        ASSERT_EQ(cudaGraphGetNodes(graphs[t], nodes, &count), cudaSuccess);
        ASSERT_EQ(count, 1u) << "the other thread's set reached this graph";
        cudaMemsetParams set{};
        ASSERT_EQ(cudaGraphMemsetNodeGetParams(nodes[0], &set), cudaSuccess);
        EXPECT_EQ(set.dst, out_ + t);
        EXPECT_EQ(set.value, 0x10u + t);
        EXPECT_EQ(cudaGraphDestroy(graphs[t]), cudaSuccess);
    }
}

// The legacy stream, by either of its handles, cannot capture; asked whether it captures while
// a blocking stream does, it answers cudaErrorStreamCaptureImplicit and leaves that capture valid.
TEST_F(StreamCapture, TheLegacyStreamCannotCapture) {
    for (const cudaStream_t legacy : {cudaStream_t{nullptr}, cudaStreamLegacy}) {
        EXPECT_EQ(cudaStreamBeginCapture(legacy, cudaStreamCaptureModeGlobal), cudaErrorStreamCaptureUnsupported)
            << "handle " << legacy;
    }
    ASSERT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeGlobal), cudaSuccess);
    cudaStreamCaptureStatus status{};
    EXPECT_EQ(cudaStreamIsCapturing(nullptr, &status), cudaErrorStreamCaptureImplicit);
    ASSERT_EQ(cudaStreamIsCapturing(stream_, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusActive);
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaStreamEndCapture(stream_, &graph), cudaSuccess);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
    cudaGetLastError();
}

// A stream destroyed while it captures: where the capture began, the capture ends there
// invalidated, the streams that joined it leave it and its events stand for no captured work;
// a graph given to cudaStreamBeginCaptureToGraph keeps what was captured into it.
TEST_F(StreamCapture, DestroyingTheOriginStreamEndsItsCapture) {
    cudaStream_t origin = nullptr, joined = nullptr;
    cudaEvent_t forked = nullptr;
    cudaGraph_t graph = nullptr;
    ASSERT_EQ(cudaStreamCreate(&origin), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&joined), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&forked), cudaSuccess);
    ASSERT_EQ(cudaGraphCreate(&graph, 0), cudaSuccess);
    ASSERT_EQ(cudaStreamBeginCaptureToGraph(origin, graph, nullptr, nullptr, 0, cudaStreamCaptureModeGlobal),
              cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), origin), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(forked, origin), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(joined, forked, 0), cudaSuccess);

    ASSERT_EQ(cudaStreamDestroy(origin), cudaSuccess);
    cudaStreamCaptureStatus status{};
    ASSERT_EQ(cudaStreamIsCapturing(joined, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusNone) << "the joined stream was left in an ended capture";
    EXPECT_EQ(cudaEventQuery(forked), cudaSuccess) << "the event still stands for captured work";
    EXPECT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), joined), cudaSuccess) << "the joined stream runs work again";
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess) << "a capture is still under way";
    std::size_t count = 0;
    ASSERT_EQ(cudaGraphGetNodes(graph, nullptr, &count), cudaSuccess);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(cudaGraphDestroy(graph), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(forked), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(joined), cudaSuccess);
}

// A stream destroyed after joining a capture leaves it; its work can no longer be joined back,
// so the capture ends invalidated where it began.
TEST_F(StreamCapture, DestroyingAJoinedStreamInvalidatesTheCapture) {
    cudaStream_t joined = nullptr;
    cudaEvent_t forked = nullptr;
    ASSERT_EQ(cudaStreamCreate(&joined), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&forked), cudaSuccess);
    ASSERT_EQ(cudaStreamBeginCapture(stream_, cudaStreamCaptureModeGlobal), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(forked, stream_), cudaSuccess);
    ASSERT_EQ(cudaStreamWaitEvent(joined, forked, 0), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(out_, 0, N * sizeof(int), joined), cudaSuccess);

    ASSERT_EQ(cudaStreamDestroy(joined), cudaSuccess);
    cudaStreamCaptureStatus status{};
    ASSERT_EQ(cudaStreamIsCapturing(stream_, &status), cudaSuccess);
    EXPECT_EQ(status, cudaStreamCaptureStatusInvalidated);
    cudaGraph_t graph = nullptr;
    EXPECT_EQ(cudaStreamEndCapture(stream_, &graph), cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(graph, nullptr);
    cudaGetLastError();
    EXPECT_EQ(cudaEventDestroy(forked), cudaSuccess);
}

}  // namespace
