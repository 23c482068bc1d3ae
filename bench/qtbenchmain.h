#pragma once

#include "fullstore.h"

#include <QApplication>

#include <benchmark/benchmark.h>

// The main of the benchmarks that need windows: a QApplication on the
// offscreen platform unless another is chosen, a full store, then the runs.
inline int runWithFullStore(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fillStore();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
