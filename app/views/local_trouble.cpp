/*
 * Counts the probes this computer itself failed, over a sliding window of kWindow seconds, and
 * words them for the user. note() keeps one entry per second that had trouble and drops those that
 * have left the window; within() sums what is still inside it, and localTroubleText() turns the
 * sums into sentences.
 */
#include "views/local_trouble.h"

#include <QStringList>

#include <cstring>

namespace hopvane::shell {

namespace {

std::int64_t secondOf(localTrouble::clock::time_point at) {
  return std::chrono::floor<std::chrono::seconds>(at.time_since_epoch()).count();
}

}  // namespace

void localTrouble::note(clock::time_point at, probe::Fate fate, int error) {
  if (fate != probe::Fate::kNotSent && fate != probe::Fate::kMaybeDropped) return;
  const std::int64_t index = secondOf(at);
  // An entry exactly kWindow seconds old is already out: with a window of 10 s, at second 100
  // entry 90 goes and 91 stays.
  while (!seconds_.empty() && seconds_.front().index <= index - kWindow.count())
    seconds_.pop_front();
  // New entries are added only for a later second, so the indices rise from front to back and the
  // trimming above can stop at the first one it keeps.
  if (seconds_.empty() || seconds_.back().index < index) seconds_.push_back({index});
  // A result noted late for an earlier second counts in the latest.
  second& s = seconds_.back();
  if (fate == probe::Fate::kNotSent) {
    ++s.notSent;
    sendError_ = error;
  } else {
    ++s.uncertain;
  }
}

localTrouble::counts localTrouble::within(clock::time_point now) const {
  const std::int64_t index = secondOf(now);
  counts c;
  for (const second& s : seconds_) {
    // Tested again here because note() trims only when new trouble arrives; after a quiet spell
    // old entries are still stored.
    if (s.index <= index - kWindow.count()) continue;
    c.notSent += s.notSent;
    c.uncertain += s.uncertain;
  }
  // sendError_ outlives its window, so it is passed on only while an unsent probe is counted.
  if (c.notSent > 0) c.sendError = sendError_;
  return c;
}

// Up to two sentences, one to a line; the text is empty when both counts are zero.
QString localTroubleText(const localTrouble::counts& c) {
  QStringList sentences;
  const auto window = QString::number(localTrouble::kWindow.count());
  if (c.uncertain > 0) {
    sentences << QStringLiteral(
                     "This computer dropped replies in the last %1 s: its receive queue was "
                     "full. %2 without a reply %3 as uncertain, not as network loss.")
                     .arg(window,
                          c.uncertain == 1 ? QStringLiteral("1 probe")
                                           : QStringLiteral("%1 probes").arg(c.uncertain),
                          c.uncertain == 1 ? QStringLiteral("counts") : QStringLiteral("count"));
  }
  if (c.notSent > 0) {
    const QString cause = c.sendError != 0 ? QString::fromLocal8Bit(std::strerror(c.sendError))
                                           : QStringLiteral("the send failed on this computer");
    sentences << QStringLiteral(
                     "%1 could not be sent in the last %2 s: %3. %4 apart from network "
                     "loss.")
                     .arg(c.notSent == 1 ? QStringLiteral("1 probe")
                                         : QStringLiteral("%1 probes").arg(c.notSent),
                          window, cause,
                          c.notSent == 1 ? QStringLiteral("It counts")
                                         : QStringLiteral("They count"));
  }
  return sentences.join(QLatin1Char('\n'));
}

}  // namespace hopvane::shell
