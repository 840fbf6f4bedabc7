#include "platform/systemclock.h"

#include <cmath>
#include <ctime>
#include <random>

namespace tarvik {
namespace {

double bootSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

SystemClock::SystemClock() {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    double boot = bootSeconds();
    tm local{};
    time_t secs = real.tv_sec;
    localtime_r(&secs, &local);
    double secondOfDay = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + real.tv_nsec / 1e9;
    offset_ = secondOfDay - boot;
}

float SystemClock::secondsSinceMidnight() {
    double t = std::fmod(bootSeconds() + offset_, 86400.0);
    if (t < 0) t += 86400.0;
    float f = static_cast<float>(t);
    return f >= 86400.0f ? 0.0f : f;  // a value just below midnight can round up in single precision
}

double SystemClock::stampSeconds() {
    return bootSeconds() + offset_;
}

DateTime SystemClock::localNow() {
    time_t secs = time(nullptr);
    tm local{};
    localtime_r(&secs, &local);
    return DateTime::fromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                               local.tm_min, local.tm_sec);
}

SystemRandom::SystemRandom()
    : state_(std::random_device{}() | (static_cast<unsigned long long>(std::random_device{}()) << 32)) {}

double SystemRandom::next() {
    // splitmix64, 53 random bits into [0, 1)
    unsigned long long z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return double(z >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace tarvik
