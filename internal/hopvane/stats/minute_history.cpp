#include "hopvane/stats/minute_history.h"

#include <algorithm>
#include <bit>

namespace hopvane {

namespace {

// A closed bucket in 64 bits:
//
//   bits  0..6   replies        bits 21  outage
//   bits  7..13  lost           bits 22  route change
//   bits 14..20  local          bits 23..35, 36..48, 49..61  min, median, max
//
// Round-trip codes are 13 bits, 0 for none.
constexpr int kLostShift = 7;
constexpr int kLocalShift = 14;
constexpr std::uint64_t kOutageBit = std::uint64_t{1} << 21;
constexpr std::uint64_t kRouteBit = std::uint64_t{1} << 22;
constexpr int kMinShift = 23;
constexpr int kMedianShift = 36;
constexpr int kMaxShift = 49;
constexpr std::uint64_t kCountMask = 0x7F;
constexpr std::uint64_t kCodeMask = 0x1FFF;

// Codes below 512 are whole µs; above, 512 + (s - 1) * 256 + (m - 256) for
// m << s µs, m of 9 bits (256 .. 511): half a step is at most 1/512 of the
// value. A code is monotonic in the round trip, so the median code is the
// code of the median.
constexpr std::int64_t kExactUs = 512;
constexpr std::uint64_t kMaxUs = std::uint64_t{1} << 27;  // about 134 s

std::uint16_t EncodeRoundTrip(std::int64_t roundTrip) {
  // Capped first: the rounding must not overflow the largest round trips.
  const std::int64_t capped = std::min(roundTrip, static_cast<std::int64_t>(kMaxUs) * 1000);
  std::uint64_t us = static_cast<std::uint64_t>(std::max<std::int64_t>((capped + 500) / 1000, 1));
  us = std::min(us, kMaxUs);
  if (us < kExactUs) return static_cast<std::uint16_t>(us);
  int shift = static_cast<int>(std::bit_width(us)) - 9;
  std::uint64_t mantissa = (us + (std::uint64_t{1} << (shift - 1))) >> shift;
  if (mantissa == 512) {
    mantissa = 256;
    ++shift;
  }
  return static_cast<std::uint16_t>(kExactUs + (shift - 1) * 256 + (mantissa - 256));
}

std::int64_t DecodeRoundTrip(std::uint64_t code) {
  if (code < kExactUs) return static_cast<std::int64_t>(code) * 1000;
  const std::uint64_t rest = code - kExactUs;
  const int shift = static_cast<int>(rest / 256) + 1;
  return static_cast<std::int64_t>((256 + rest % 256) << shift) * 1000;
}

std::optional<std::int64_t> RoundTripOf(std::uint64_t bucket, int shift) {
  const std::uint64_t code = bucket >> shift & kCodeMask;
  if (code == 0) return std::nullopt;
  return DecodeRoundTrip(code);
}

std::int64_t MinuteOf(WallTime at) {
  return std::chrono::floor<std::chrono::minutes>(at.time_since_epoch()).count();
}

WallTime StartOf(std::int64_t minute) { return WallTime(std::chrono::minutes(minute)); }

void Count(std::uint8_t& count) {
  if (count < MinuteHistory::kMaxCount) ++count;
}

MinuteBucket Decode(std::int64_t minute, std::uint64_t bucket) {
  MinuteBucket b;
  b.start = StartOf(minute);
  b.replies = static_cast<int>(bucket & kCountMask);
  b.lost = static_cast<int>(bucket >> kLostShift & kCountMask);
  b.local = static_cast<int>(bucket >> kLocalShift & kCountMask);
  b.min = RoundTripOf(bucket, kMinShift);
  b.median = RoundTripOf(bucket, kMedianShift);
  b.max = RoundTripOf(bucket, kMaxShift);
  b.outage = (bucket & kOutageBit) != 0;
  b.routeChange = (bucket & kRouteBit) != 0;
  return b;
}

}  // namespace

std::uint64_t MinuteHistory::Close() const {
  const Open& o = current_;
  std::uint64_t bucket =
      o.replies | std::uint64_t{o.lost} << kLostShift | std::uint64_t{o.local} << kLocalShift;
  if (o.outage) bucket |= kOutageBit;
  if (o.routeChange) bucket |= kRouteBit;
  if (o.samples > 0) {
    std::array<std::uint16_t, kMedianSamples> codes = o.codes;
    const auto end = codes.begin() + o.samples;
    const auto middle = codes.begin() + (o.samples - 1) / 2;
    std::nth_element(codes.begin(), middle, end);
    bucket |= std::uint64_t{o.minCode} << kMinShift | std::uint64_t{*middle} << kMedianShift |
              std::uint64_t{o.maxCode} << kMaxShift;
  }
  return bucket;
}

std::uint64_t& MinuteHistory::Slot(std::int64_t minute) {
  const auto index = static_cast<std::size_t>(minute - first_) % kMinutes;
  if (index >= buckets_.size()) {
    // Whole hours, and exactly: reserve() gives the capacity asked for.
    const std::size_t size = std::min(kMinutes, (index / kGrowth + 1) * kGrowth);
    buckets_.reserve(size);
    buckets_.resize(size, 0);
  }
  return buckets_[index];
}

std::uint64_t MinuteHistory::SlotValue(std::int64_t minute) const {
  const auto index = static_cast<std::size_t>(minute - first_) % kMinutes;
  return index < buckets_.size() ? buckets_[index] : 0;
}

std::int64_t MinuteHistory::OldestKept() const {
  return std::max(first_, *open_ - static_cast<std::int64_t>(kMinutes) + 1);
}

void MinuteHistory::Advance(std::int64_t minute) {
  Slot(*open_) = Close();
  // The minutes between keep their places as empty buckets; those that would
  // not be kept anyway need no clearing.
  const std::int64_t from = std::max(*open_ + 1, minute - static_cast<std::int64_t>(kMinutes) + 1);
  for (std::int64_t m = from; m < minute; ++m) {
    const auto index = static_cast<std::size_t>(m - first_) % kMinutes;
    if (index < buckets_.size()) buckets_[index] = 0;
  }
  open_ = minute;
  current_ = Open{};
  Slot(minute);  // the open minute's place, so that memory grows here and not when it closes
}

void MinuteHistory::Add(WallTime at, std::int64_t roundTrip, probe::Fate fate) {
  const std::int64_t minute = MinuteOf(at);
  if (!open_) {
    first_ = minute;
    open_ = minute;
    Slot(minute);
  } else if (minute > *open_) {
    Advance(minute);
  }
  Open& o = current_;
  if (roundTrip <= 0) {
    if (fate == probe::Fate::kNotSent || fate == probe::Fate::kMaybeDropped) {
      Count(o.local);
    } else {
      Count(o.lost);
    }
    return;
  }
  Count(o.replies);
  const std::uint16_t code = EncodeRoundTrip(roundTrip);
  o.minCode = o.minCode == 0 ? code : std::min(o.minCode, code);
  o.maxCode = std::max(o.maxCode, code);
  const auto kept = [&] { return (o.seen & ((std::uint32_t{1} << o.strideLog) - 1)) == 0; };
  if (o.strideLog < 31 && kept()) {
    if (o.samples == kMedianSamples) {
      // Keep every second sample, and from now on every second reply.
      for (std::size_t i = 0; i < kMedianSamples / 2; ++i) o.codes[i] = o.codes[2 * i];
      o.samples = kMedianSamples / 2;
      ++o.strideLog;
    }
    if (kept()) o.codes[o.samples++] = code;
  }
  ++o.seen;
}

void MinuteHistory::MarkOutage(WallTime from, WallTime to) {
  if (!open_) return;
  const std::int64_t last = std::min(MinuteOf(to), *open_);
  for (std::int64_t m = std::max(MinuteOf(from), OldestKept()); m <= last; ++m) {
    if (m == *open_) {
      current_.outage = true;
    } else {
      Slot(m) |= kOutageBit;
    }
  }
}

void MinuteHistory::MarkRouteChange(WallTime at) {
  if (!open_) return;
  const std::int64_t m = MinuteOf(at);
  if (m >= *open_) {
    current_.routeChange = true;
  } else if (m >= OldestKept()) {
    Slot(m) |= kRouteBit;
  }
}

std::vector<MinuteBucket> MinuteHistory::Buckets() const {
  std::vector<MinuteBucket> out;
  if (!open_) return out;
  const std::int64_t oldest = OldestKept();
  out.reserve(static_cast<std::size_t>(*open_ - oldest + 1));
  for (std::int64_t m = oldest; m < *open_; ++m) out.push_back(Decode(m, SlotValue(m)));
  out.push_back(Decode(*open_, Close()));
  return out;
}

std::optional<WallTime> MinuteHistory::KeptFrom() const {
  if (!open_) return std::nullopt;
  return StartOf(OldestKept());
}

std::optional<WallTime> MinuteHistory::FirstMinute() const {
  if (!open_) return std::nullopt;
  return StartOf(first_);
}

std::size_t MinuteHistory::MemoryBytes() const {
  return sizeof(*this) + buckets_.capacity() * sizeof(std::uint64_t);
}

}  // namespace hopvane
