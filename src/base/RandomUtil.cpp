#include "base/RandomUtil.h"

#include <random>
#include <utility>

namespace {

// Fixed at compile time, so a caller during static initialisation still finds it filled.
constexpr char kAlphabet[] =
    "abcdefghijklmnopqrstuvwxyz"
    "0123456789";
constexpr size_t kAlphabetSize = sizeof kAlphabet - 1;

// uniform_int_distribution rejects the draws that would bias the result; it never takes a plain
// remainder.
std::mt19937 freshGenerator() {
    std::random_device source;
    return std::mt19937(source());
}

}  // namespace

int RandomUtil::randomInt(int a, int b) {
    if (a > b) std::swap(a, b);
    std::mt19937 generator = freshGenerator();
    return std::uniform_int_distribution<int>(a, b)(generator);
}

std::string RandomUtil::randomString(int n) {
    if (n <= 0) return std::string();
    std::mt19937 generator = freshGenerator();
    std::uniform_int_distribution<size_t> pick(0, kAlphabetSize - 1);
    std::string out(size_t(n), '\0');
    for (char& c : out) c = kAlphabet[pick(generator)];
    return out;
}
