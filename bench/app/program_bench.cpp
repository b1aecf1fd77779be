// The program object's messages against what they stand on, in the same run:
// - "getruntime r" (a query answered to the object bound to r) against typedmess of the same
//   message to an empty method of another object;
// - the method lookup of the last selector of the program object's table against the first;
// - "makeazbd" of a 10 MB patcher against reading and writing the same bytes with fread/fwrite.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program.h"
#include "bench/support/smoke.h"
#include "kernel/files/pathnames.h"
#include "kernel/runtime/atom.h"
#include "kernel/runtime/class.h"
#include "kernel/runtime/dispatch.h"
#include "kernel/runtime/object.h"
#include "kernel/runtime/symbol.h"

namespace {

struct ProgramBenchSink {
  object ob;
  long got;
};

void* programbench_int(ProgramBenchSink* x, long n) {
  x->got += n;
  return nullptr;
}
void* programbench_empty(ProgramBenchSink*, symbol*) { return nullptr; }

ProgramBenchSink* programbench_sink() {
  static ProgramBenchSink* sink = [] {
    zub_m_obj_init();
    zubclass* c = class_new("programbenchsink", nullptr, nullptr, long(sizeof(ProgramBenchSink)),
                            nullptr, 0);
    class_addmethod(c, zub::to_method(&programbench_int), "int", ATYPE_LONG, 0);
    class_addmethod(c, zub::to_method(&programbench_empty), "getruntime", ATYPE_SYMBOL, 0);
    class_register(gensym("nobox"), c);
    auto* x = static_cast<ProgramBenchSink*>(object_alloc(c));
    gensym("programbench_r")->thing = &x->ob;
    return x;
  }();
  return sink;
}

void BM_GetruntimeToProgram(benchmark::State& state) {
  programbench_sink();
  void* program = zub_program();
  atom r;
  atom_setsym(&r, gensym("programbench_r"));
  symbol* sel = gensym("getruntime");
  for (auto _ : state) typedmess(program, sel, 1, &r);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetruntimeToProgram);

void BM_TypedmessToEmptyMethod(benchmark::State& state) {
  ProgramBenchSink* sink = programbench_sink();
  atom r;
  atom_setsym(&r, gensym("programbench_r"));
  symbol* sel = gensym("getruntime");
  for (auto _ : state) typedmess(sink, sel, 1, &r);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypedmessToEmptyMethod);

// The lookup of a selector of the table: 0 the first registered, 1 the last.
void BM_ProgramSelectorLookup(benchmark::State& state) {
  programbench_sink();
  const std::vector<const char*> names = zub::program_selectors();
  symbol* sel = gensym(state.range(0) == 0 ? names.front() : names.back());
  void* program = zub_program();
  for (auto _ : state) benchmark::DoNotOptimize(object_getmethod(program, sel));
  state.SetLabel(sel->name);
}
BENCHMARK(BM_ProgramSelectorLookup)->Arg(0)->Arg(1);

struct ProgramBenchFolder {
  std::string dir;
  int16_t id = 0;
};

int programbench_remove(const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }

// A private folder holding a patcher file of 10 MB (a hundredth in a smoke run).
const ProgramBenchFolder& programbench_folder() {
  static const ProgramBenchFolder f = [] {
    ProgramBenchFolder out;
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zub-programbench-XXXXXX";
    if (!::mkdtemp(templ.data())) std::abort();
    out.dir = templ;
    std::atexit([] {
      ::nftw(programbench_folder().dir.c_str(), programbench_remove, 16, FTW_DEPTH | FTW_PHYS);
    });
    const std::string file = templ + "/big.zubpat";
    std::string body = "{\"patcher\":{\"boxes\":[";
    const size_t size = size_t(zub::bench::size(10 * 1000 * 1000));
    while (body.size() < size) body += "{\"box\":{\"text\":\"+ 1\",\"numinlets\":2}},";
    body += "{}]}}\n";
    FILE* out_file = std::fopen(file.c_str(), "wb");
    if (!out_file) std::abort();
    std::fwrite(body.data(), 1, body.size(), out_file);
    std::fclose(out_file);
    char name[MAX_FILENAME_CHARS];
    zub_m_obj_init();
    if (path_frompathname(file.c_str(), &out.id, name) != 0) std::abort();
    return out;
  }();
  return f;
}

void BM_MakeAzbd10MB(benchmark::State& state) {
  const ProgramBenchFolder& f = programbench_folder();
  atom av[3];
  atom_setsym(av, gensym("midi"));
  atom_setsym(av + 1, gensym("big.zubpat"));
  atom_setlong(av + 2, f.id);
  for (auto _ : state) typedmess(zub_program(), gensym("makeazbd"), 3, av);
  state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 1000 * 1000);
}
BENCHMARK(BM_MakeAzbd10MB)->Unit(benchmark::kMillisecond);

void BM_FreadFwrite10MB(benchmark::State& state) {
  const ProgramBenchFolder& f = programbench_folder();
  const std::string in = f.dir + "/big.zubpat";
  const std::string out = f.dir + "/copy.bin";
  std::vector<char> buffer;
  for (auto _ : state) {
    FILE* a = std::fopen(in.c_str(), "rb");
    std::fseek(a, 0, SEEK_END);
    buffer.resize(size_t(std::ftell(a)));
    std::fseek(a, 0, SEEK_SET);
    benchmark::DoNotOptimize(std::fread(buffer.data(), 1, buffer.size(), a));
    std::fclose(a);
    FILE* b = std::fopen(out.c_str(), "wb");
    std::fwrite(buffer.data(), 1, buffer.size(), b);
    std::fflush(b);
    // 1: flushed to the disk too, as the replacing writer of the device file does.
    if (state.range(0)) ::fsync(fileno(b));
    std::fclose(b);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 10 * 1000 * 1000);
}
BENCHMARK(BM_FreadFwrite10MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
