// Loading and walking node maps: a camera's own description file and a synthetic one of 10,000 nodes.
//
//   nodemap_bench [--description=PATH] [benchmark flags]
//
// PATH is a description file read at run time (for example the fake camera's,
// fetched with "arv-tool-0.8 genicam" inside the test network); it is not kept
// in the tree. Each figure is the median of 5 repetitions after a warm-up, shown
// beside its baseline and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "nodemap/memory_port.h"
#include "nodemap/node_map.h"

namespace {

using namespace nodemap;

std::string gDescription;  // the camera's file, when given

// 2,000 groups of five: Integer over an IntReg with a node maximum, the
// maximum, a formula over the feature, and a category; plus Root and the port.
std::string syntheticDescription() {
    std::string body, root = "<Category Name=\"Root\">";
    body.reserve(3u << 20);
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        body += "<Integer Name=\"F" + n + "\"><ToolTip>Feature " + n + "</ToolTip><pValue>R" + n +
                "</pValue><Min>0</Min><pMax>M" + n + "</pMax></Integer>"
                "<IntReg Name=\"R" + n + "\"><Address>" + std::to_string(i * 4) +
                "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
                "<Endianess>BigEndian</Endianess></IntReg>"
                "<Integer Name=\"M" + n + "\"><Value>100000</Value></Integer>"
                "<IntSwissKnife Name=\"S" + n + "\"><pVariable Name=\"X\">F" + n +
                "</pVariable><Formula>X*2+(X&gt;10 ? 1 : 0)</Formula></IntSwissKnife>"
                "<Category Name=\"C" + n + "\"><pFeature>F" + n + "</pFeature><pFeature>S" + n + "</pFeature></Category>\n";
        root += "<pFeature>C" + n + "</pFeature>";
    }
    root += "</Category>\n";
    return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Synthetic\" VendorName=\"Quillon\" "
           "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
           "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
           root + body + "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
}

const std::string &synthetic() {
    static const std::string s = syntheticDescription();
    return s;
}

// Baseline of loading: one pass over the text that finds every element, the
// least any reader must do.
size_t countElements(const std::string &text) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '<' && std::isalpha(static_cast<unsigned char>(text[i + 1]))) ++n;
    return n;
}

void load(benchmark::State &st, const std::string &text) {
    if (text.empty()) {
        st.SkipWithError("no --description=PATH given");
        return;
    }
    size_t nodes = 0;
    for (auto _ : st) {
        auto m = NodeMap::load(text);
        if (!m) {
            st.SkipWithError(m.error().text.c_str());
            return;
        }
        nodes = m->size();
        benchmark::DoNotOptimize(nodes);
    }
    st.counters["nodes"] = double(nodes);
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}

void loadBaseline(benchmark::State &st, const std::string &text) {
    if (text.empty()) {
        st.SkipWithError("no --description=PATH given");
        return;
    }
    for (auto _ : st) {
        std::string copy = text;  // the reader keeps its own text too
        benchmark::DoNotOptimize(countElements(copy));
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(text.size()));
}

// Every feature below Root, depth first, read as text from a fresh cache.
size_t walk(NodeMap &map) {
    size_t read = 0;
    std::vector<INode *> stack{map.node("Root")};
    while (!stack.empty()) {
        INode *n = stack.back();
        stack.pop_back();
        if (!n) continue;
        if (ICategory *c = n->asCategory()) {
            auto f = c->features();
            stack.insert(stack.end(), f.rbegin(), f.rend());
            continue;
        }
        if (n->isReadable() && n->toString()) ++read;
    }
    return read;
}

void walkMap(benchmark::State &st, const std::string &text) {
    if (text.empty()) {
        st.SkipWithError("no --description=PATH given");
        return;
    }
    auto m = NodeMap::load(text);
    if (!m) {
        st.SkipWithError(m.error().text.c_str());
        return;
    }
    MemoryPort port(1 << 20);
    (void)m->connect(&port);
    size_t read = 0;
    for (auto _ : st) {
        m->invalidateNodes();
        read = walk(*m);
        benchmark::DoNotOptimize(read);
    }
    st.counters["features read"] = double(read);
}

// Baseline of a walk: the same register reads straight from the port, decoded, without a node map.
void walkBaseline(benchmark::State &st, const std::string &text) {
    if (text.empty()) {
        st.SkipWithError("no --description=PATH given");
        return;
    }
    auto m = NodeMap::load(text);
    if (!m) {
        st.SkipWithError(m.error().text.c_str());
        return;
    }
    MemoryPort port(1 << 20);
    (void)m->connect(&port);
    std::vector<std::pair<uint64_t, size_t>> regs;
    for (INode *n : m->nodes()) {
        IRegister *r = n->asRegister();
        if (!r || !n->isReadable()) continue;
        auto a = r->address();
        auto l = r->length();
        if (a && l && *l <= 64) regs.emplace_back(uint64_t(*a), size_t(*l));
    }
    uint8_t buf[64];
    for (auto _ : st) {
        uint64_t sum = 0;
        for (auto [a, l] : regs) {
            (void)port.read(a, std::span<uint8_t>(buf, l));
            uint64_t v = 0;
            for (size_t i = 0; i < std::min<size_t>(l, 8); ++i) v = v << 8 | buf[i];
            sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    st.counters["registers"] = double(regs.size());
}

void BM_LoadCameraFile(benchmark::State &st) { load(st, gDescription); }
void BM_LoadCameraFileBaseline(benchmark::State &st) { loadBaseline(st, gDescription); }
void BM_WalkCameraFile(benchmark::State &st) { walkMap(st, gDescription); }
void BM_WalkCameraFileBaseline(benchmark::State &st) { walkBaseline(st, gDescription); }
void BM_LoadSynthetic10k(benchmark::State &st) { load(st, synthetic()); }
void BM_LoadSynthetic10kBaseline(benchmark::State &st) { loadBaseline(st, synthetic()); }
void BM_WalkSynthetic10k(benchmark::State &st) { walkMap(st, synthetic()); }
void BM_WalkSynthetic10kBaseline(benchmark::State &st) { walkBaseline(st, synthetic()); }

#define NODEMAP_BENCH(fn) BENCHMARK(fn)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.2)->Repetitions(5)->ReportAggregatesOnly(true)
NODEMAP_BENCH(BM_LoadCameraFile);
NODEMAP_BENCH(BM_LoadCameraFileBaseline);
NODEMAP_BENCH(BM_WalkCameraFile);
NODEMAP_BENCH(BM_WalkCameraFileBaseline);
NODEMAP_BENCH(BM_LoadSynthetic10k);
NODEMAP_BENCH(BM_LoadSynthetic10kBaseline);
NODEMAP_BENCH(BM_WalkSynthetic10k);
NODEMAP_BENCH(BM_WalkSynthetic10kBaseline);

}  // namespace

int main(int argc, char **argv) {
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--description=", 14) == 0) {
            std::ifstream in(argv[i] + 14, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", argv[i] + 14);
                return 1;
            }
            gDescription.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            continue;
        }
        rest.push_back(argv[i]);
    }
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}
