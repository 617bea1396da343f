#include "hopvane/names/dns.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_set>

#include "hopvane/ip_address.h"
#include "hopvane/names/dns_calls.h"
#include "hopvane/names/parser.h"
#include "hopvane/names/resolve.h"
#include "hopvane/task.h"

namespace hopvane {
namespace {

std::atomic<std::uint64_t> calls_started{0};
std::atomic<std::uint64_t> calls_answered{0};
std::atomic<std::uint64_t> calls_ended{0};
std::atomic<std::int64_t> calls_in_flight{0};
std::atomic<std::int64_t> calls_peak{0};

// Worker starts left before they fail (tests); negative: no limit.
std::atomic<int> worker_starts_left{-1};

constexpr const char* kForwardCancelled = "No DNS record found";
constexpr const char* kReverseFailed = "PTR record lookup timed out";
constexpr const char* kNoAddress = "Lookup failed";

enum class Kind { kForward, kReverse };

struct Query {
  Kind kind;
  std::string target;                // forward
  std::optional<IpAddress> address;  // reverse; none for text that is no address
};

Query Reverse(const std::string& target) {
  return {Kind::kReverse, target, IpAddress::FromText(target)};
}

Resolution Cancelled(Kind kind) {
  return {kind == Kind::kForward ? kForwardCancelled : kReverseFailed, false};
}

Resolution NoSuchHost(const std::string& name) {
  return {"lookup " + name + ": no such host", false};
}

// The lookup every forward path of the engine shares; IPv4 only here.
Resolution ResolveForward(const std::string& name) {
  std::string why;
  if (const auto address = ResolveName(name, IpFamily::kV4, why)) return {address->Text(), true};
  return {std::move(why), false};
}

Resolution ResolveReverse(const IpAddress& address) {
  sockaddr_storage storage;
  const socklen_t length = address.ToSocketAddress(storage);
  char name[NI_MAXHOST];
  const int code = getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, name,
                               sizeof name, nullptr, 0, NI_NAMEREQD);
  if (code != 0 || name[0] == '\0') return {kReverseFailed, false};
  std::string answer = name;
  if (answer.back() == '.') answer.pop_back();
  return {std::move(answer), true};
}

using detail::kMaxResolverWorkers;

// What a worker asks the resolver for one query.
struct Work {
  std::size_t slot;  // index of the query, and of its answer
  Kind kind;
  std::string name;   // forward
  IpAddress address;  // reverse
};

// Shared by a waiting caller and its workers. A resolver call can outlive the
// caller's wait (after cancellation); its worker still owns a reference, so
// the late answer lands here and is simply never read.
struct Batch {
  std::vector<Work> work;  // fixed before the first worker starts
  std::mutex mutex;
  std::condition_variable_any answered;
  std::vector<std::optional<Resolution>> answers;  // by query index
  std::size_t next = 0;                            // the next item of `work` to take
  std::size_t pending = 0;
  bool abandoned = false;  // the caller stopped waiting (cancelled)
};

// The peak first: whoever sees a call counted as started also sees it in the
// peak.
void StartCall() {
  const std::int64_t now = calls_in_flight.fetch_add(1) + 1;
  std::int64_t peak = calls_peak.load();
  while (now > peak && !calls_peak.compare_exchange_weak(peak, now)) {
  }
  calls_started.fetch_add(1);
}

void EndCall() {
  calls_in_flight.fetch_sub(1);
  calls_ended.fetch_add(1);
}

// Takes the next query under the batch's lock, so that none starts once the
// caller has given up on the batch. The worker's previous call ends here, as
// the worker moves on: live calls then never outnumber the workers, and reach
// 0 only once the workers are gone.
const Work* Take(Batch& batch, bool& inCall) {
  std::lock_guard lock(batch.mutex);
  if (batch.abandoned || batch.next == batch.work.size()) return nullptr;
  if (inCall) EndCall();
  StartCall();
  inCall = true;
  return &batch.work[batch.next++];
}

void Deliver(Batch& batch, std::size_t slot, Resolution answer) {
  std::lock_guard lock(batch.mutex);
  batch.answers[slot] = std::move(answer);
  if (!batch.abandoned) calls_answered.fetch_add(1);
  if (--batch.pending == 0) batch.answered.notify_all();
}

void RunWorker(std::shared_ptr<Batch>& held) {
  bool inCall = false;
  {
    const std::shared_ptr<Batch> batch = std::move(held);
    while (const Work* work = Take(*batch, inCall)) {
      Deliver(*batch, work->slot,
              work->kind == Kind::kForward ? ResolveForward(work->name)
                                           : ResolveReverse(work->address));
    }
  }
  // Counted only once the worker holds nothing of the batch any more.
  if (inCall) EndCall();
}

// Why a query has no answer when no worker could be started.
Resolution StartFailed(const Work& work, int err) {
  if (work.kind == Kind::kReverse) return {kReverseFailed, false};
  return {"lookup " + work.name + ": " + std::generic_category().message(err), false};
}

int StartWorker(std::function<void()> fn) {
  int left = worker_starts_left.load();
  do {
    if (left == 0) return EAGAIN;
  } while (left > 0 && !worker_starts_left.compare_exchange_weak(left, left - 1));
  return StartTask(std::move(fn));
}

// One answer per query, in query order. Up to kMaxResolverWorkers workers take the
// queries that need the resolver one after another; the caller waits for all
// answers or for the token.
std::vector<Resolution> LookUpAll(std::stop_token stop, const std::vector<Query>& queries) {
  std::vector<Resolution> results(queries.size());
  if (stop.stop_requested()) {
    for (std::size_t i = 0; i < queries.size(); ++i) results[i] = Cancelled(queries[i].kind);
    return results;
  }

  auto batch = std::make_shared<Batch>();
  batch->answers.resize(queries.size());
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const Query& query = queries[i];
    if (query.kind == Kind::kForward) {
      // getaddrinfo would answer a year or a port number as an address.
      if (IsNumericShorthand(query.target))
        batch->answers[i] = NoSuchHost(query.target);
      else
        batch->work.push_back({i, Kind::kForward, query.target, {}});
    } else if (query.address) {
      batch->work.push_back({i, Kind::kReverse, {}, *query.address});
    } else {
      batch->answers[i] = Resolution{kReverseFailed, false};
    }
  }
  batch->pending = batch->work.size();

  // Fewer workers when the system has no more threads to give; with none,
  // every query answers why.
  const std::size_t wanted = std::min(kMaxResolverWorkers, batch->work.size());
  std::size_t workers = 0;
  int err = 0;
  while (workers < wanted) {
    err = StartWorker([held = batch]() mutable { RunWorker(held); });
    if (err != 0) break;
    ++workers;
  }
  if (workers == 0) {
    for (const Work& work : batch->work) {
      StartCall();
      EndCall();
      batch->answers[work.slot] = StartFailed(work, err);
    }
    batch->pending = 0;
  }

  std::unique_lock lock(batch->mutex);
  if (!batch->answered.wait(lock, stop, [&] { return batch->pending == 0; }))
    batch->abandoned = true;
  for (std::size_t i = 0; i < queries.size(); ++i)
    results[i] = batch->answers[i] ? std::move(*batch->answers[i]) : Cancelled(queries[i].kind);
  return results;
}

// The distinct items of `targets` in order of first appearance.
std::vector<std::string> Distinct(const std::vector<std::string>& targets) {
  std::vector<std::string> distinct;
  std::unordered_set<std::string> seen;
  for (const auto& target : targets)
    if (seen.insert(target).second) distinct.push_back(target);
  return distinct;
}

}  // namespace

namespace detail {

ResolverCallCounts ResolverCalls() {
  // Ended first: a call counted as ended is then always counted as started.
  ResolverCallCounts counts;
  counts.ended = calls_ended.load();
  counts.answered = calls_answered.load();
  counts.started = calls_started.load();
  return counts;
}

std::int64_t LiveResolverCalls() {
  const ResolverCallCounts counts = ResolverCalls();
  return static_cast<std::int64_t>(counts.started - counts.ended);
}

std::int64_t PeakResolverCalls() { return calls_peak.load(); }

void ResetPeakResolverCalls() { calls_peak.store(calls_in_flight.load()); }

void LimitWorkerStarts(int count) { worker_starts_left.store(count < 0 ? -1 : count); }

}  // namespace detail

Resolution DNSLookup(std::stop_token stop, const std::string& name) {
  return LookUpAll(std::move(stop), {{Kind::kForward, name, {}}}).front();
}

Resolution PTRLookup(std::stop_token stop, const std::string& address) {
  return LookUpAll(std::move(stop), {Reverse(address)}).front();
}

Resolution PTRLookup(std::stop_token stop, const IpAddress& address) {
  return LookUpAll(std::move(stop), {{Kind::kReverse, {}, address}}).front();
}

std::pair<ResolutionMap, std::vector<std::string>> DNSPTR(std::stop_token stop,
                                                          const std::vector<std::string>& targets) {
  // A repeated target needs one lookup; it keeps its places in the order.
  const std::vector<std::string> distinct = Distinct(targets);
  std::vector<Query> queries;
  queries.reserve(distinct.size());
  for (const auto& target : distinct)
    queries.push_back(CheckIPv4(target) ? Reverse(target) : Query{Kind::kForward, target, {}});

  std::vector<Resolution> answers = LookUpAll(std::move(stop), queries);
  ResolutionMap map;
  map.reserve(distinct.size());
  for (std::size_t i = 0; i < distinct.size(); ++i) map.emplace(distinct[i], std::move(answers[i]));
  return {std::move(map), targets};
}

std::vector<std::string> DNSPTRtoIP(std::stop_token stop, const std::vector<std::string>& targets) {
  // Address targets stand for themselves and are never looked up.
  std::vector<std::string> names;
  for (const auto& target : Distinct(targets))
    if (!CheckIPv4(target)) names.push_back(target);
  std::vector<Query> queries;
  queries.reserve(names.size());
  for (const auto& name : names) queries.push_back({Kind::kForward, name, {}});

  const std::vector<Resolution> answers = LookUpAll(std::move(stop), queries);
  std::unordered_map<std::string, const Resolution*> byName;
  for (std::size_t i = 0; i < names.size(); ++i) byName.emplace(names[i], &answers[i]);

  std::vector<std::string> lines;
  lines.reserve(targets.size());
  for (const auto& target : targets) {
    if (CheckIPv4(target)) {
      lines.push_back(target);
      continue;
    }
    const Resolution& answer = *byName.at(target);
    lines.push_back(answer.success ? answer.answer : kNoAddress);
  }
  return lines;
}

}  // namespace hopvane
