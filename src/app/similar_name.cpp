/*
 * Scores two byte strings with Jaro-Winkler similarity and picks, from a list, the name closest to
 * a typed one. jaro_similarity counts matches within a window and their transpositions.
 * jaro_winkler_similarity raises that score for a shared prefix of up to four bytes, and
 * most_similar keeps the best score above the threshold.
 */
#include "app/similar_name.h"

#include <algorithm>

namespace tawn::app {

namespace {

constexpr double kThreshold = 0.7;
constexpr std::size_t kPrefixLimit = 4;
constexpr double kPrefixWeight = 0.1;

double jaro_similarity(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) {
    return a.empty() && b.empty() ? 1.0 : 0.0;
  }
  // Characters match only within this distance of each other's position.
  const std::size_t window = std::max<std::size_t>(std::max(a.size(), b.size()) / 2, 1) - 1;
  std::vector<bool> a_matched(a.size());
  std::vector<bool> b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t from = i > window ? i - window : 0;
    const std::size_t to = std::min(b.size(), i + window + 1);
    for (std::size_t j = from; j < to; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) {
    return 0.0;
  }
  std::size_t transpositions = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) {
      continue;
    }
    // Pairs a's matched bytes with b's in order; both sides hold the same number of matched bytes,
    // so j never runs past b.
    while (!b_matched[j]) {
      ++j;
    }
    transpositions += a[i] != b[j] ? 1 : 0;
    ++j;
  }
  const double m = static_cast<double>(matches);
  // Each out-of-order pair is counted from both sides, so the count is halved with integer
  // division: 3 mismatches give t = 1.
  const double t = static_cast<double>(transpositions / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) /
         3.0;
}

}  // namespace

double jaro_winkler_similarity(std::string_view a, std::string_view b) {
  const double jaro = jaro_similarity(a, b);
  std::size_t prefix = 0;
  while (prefix < std::min({a.size(), b.size(), kPrefixLimit}) && a[prefix] == b[prefix]) {
    ++prefix;
  }
  // e.g. a Jaro score of 0.8 with a common prefix of 3 gives 0.8 + 3·0.1·0.2 = 0.86.
  return jaro + static_cast<double>(prefix) * kPrefixWeight * (1.0 - jaro);
}

std::optional<std::string> most_similar(std::string_view typed,
                                        const std::vector<std::string>& names) {
  std::optional<std::string> best;
  // Starting at the threshold with a strict comparison refuses a score of exactly 0.7.
  double best_score = kThreshold;
  for (const std::string& name : names) {
    const double score = jaro_winkler_similarity(typed, name);
    if (score > best_score) {
      best_score = score;
      best = name;
    }
  }
  return best;
}

}  // namespace tawn::app
