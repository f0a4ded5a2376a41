#include <benchmark/benchmark.h>

#include <string>

#include "ipsock/IpAddress.h"

static void ParseOne(benchmark::State& State, const std::string& Text) {
  TIpAddrRec rec;
  for (auto _ : State) {
    benchmark::DoNotOptimize(ParseAddress(Text, rec));
    benchmark::DoNotOptimize(rec.Host.data());
  }
  State.SetItemsProcessed(State.iterations());
}

static void BM_ParseAddressDottedWithPort(benchmark::State& State) { ParseOne(State, "192.168.0.10:4001"); }
BENCHMARK(BM_ParseAddressDottedWithPort);

static void BM_ParseAddressFullLocator(benchmark::State& State) {
  ParseOne(State, "ftp://user:secret@host.example.com:21/dir/file.hex?mode=binary");
}
BENCHMARK(BM_ParseAddressFullLocator);
