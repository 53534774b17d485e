// The evaluator of one proxy auto-config (PAC) script: a JavaScript program
// defining FindProxyForURL(url, host) (or FindProxyForURLEx) that answers
// with a text such as "PROXY host:port; DIRECT".
//
// A PAC script is code downloaded from whatever server the settings name, so
// it runs fenced in:
// - in a JavaScript engine of its own that holds ECMAScript's built-ins and
//   the 18 PAC functions only (no Qt object, console, request or file
//   object); the helper behind the PAC functions is reachable from the
//   functions' closures only;
// - on a thread the evaluator owns, so that the engine always runs on the
//   thread it was made on whichever thread asks (network code asks from
//   anywhere), one question at a time;
// - under a time limit for loading and for every call: a watchdog in the
//   asking thread interrupts the engine, which also ends "while (true) {}".
//   A stopped run counts as a throw.
//
// Host names in the PAC functions are looked up with a blocking look-up on
// the script's thread; IP literals are used as they are.
#pragma once

#include <QString>
#include <QUrl>

#include <memory>

class CPacEvaluator
{
public:
    static constexpr int s_TimeLimitMs = 5000;

    // Loads the script; failures set the error flag and are logged.
    explicit CPacEvaluator(const QString& code, int timeLimitMs = s_TimeLimitMs);
    ~CPacEvaluator();

    CPacEvaluator(const CPacEvaluator&) = delete;
    CPacEvaluator& operator=(const CPacEvaluator&) = delete;

    // What the script's entry point answers for the URL; a null text when
    // it is missing, throws or runs out of time. Any thread; calls are
    // served one after the other.
    QString evaluate(const QUrl& url);

    // Set by a failed load or call and never cleared again.
    bool hasError() const;
    const QString& code() const { return m_Code; }

private:
    class CWorker;
    QString m_Code;
    std::unique_ptr<CWorker> m_Worker;
};
