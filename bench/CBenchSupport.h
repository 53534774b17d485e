// What every benchmark program does before it measures: seed the random
// source, keep the user's own folders out of reach, and take "--smoke" out of
// the arguments Google Benchmark gets.
#pragma once

#include "cryptography/CSAES.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

class CBenchSupport
{
public:
    // The random source serves only once seeded, as at boot.
    static void seedRandom()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QByteArray stamp = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
        CSAES::aes_sead_openssl(stamp.constData(), stamp.size(),
                                static_cast<unsigned int>((now >> 32) ^ (now & 0xFFFFFFFF)));
    }

    // HOME and the XDG folders point into the temporary folder, so settings,
    // data and caches of the program stay there.
    static void isolateHome(const QTemporaryDir& home)
    {
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toLocal8Bit());
    }

    // The arguments without "--smoke"; true when it was among them.
    static bool takeSmokeFlag(int argc, char** argv, std::vector<char*>& args)
    {
        bool smoke = false;
        for (int i = 0; i < argc; ++i) {
            if (std::strcmp(argv[i], "--smoke") == 0)
                smoke = true;
            else
                args.push_back(argv[i]);
        }
        return smoke;
    }

    // Registers each case to run once, in the order given (later cases read
    // what earlier ones left), and lets Google Benchmark take its arguments.
    // False when one of them is unknown.
    using Case = std::pair<const char*, void (*)(benchmark::State&)>;
    static bool registerEachOnce(std::initializer_list<Case> cases, bool manualTime, std::vector<char*>& args)
    {
        for (const Case& entry : cases) {
            benchmark::internal::Benchmark* bench =
                benchmark::RegisterBenchmark(entry.first, entry.second)->Unit(benchmark::kMillisecond)->Iterations(1);
            if (manualTime)
                bench->UseManualTime();
            else
                bench->UseRealTime();
        }
        int count = int(args.size());
        benchmark::Initialize(&count, args.data());
        return !benchmark::ReportUnrecognizedArguments(count, args.data());
    }
};
