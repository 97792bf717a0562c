#include "engine/subsumption_filter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace tawn::engine {

namespace {

// Counts of places at each line of a file, as a Fenwick tree: the count below a line takes a
// logarithmic number of steps. Sums wrap at 32 bits, so a difference of two counts is exact
// while it is below 2^32.
class LineCounts {
 public:
  explicit LineCounts(std::uint64_t lines) : tree_(lines + 1, 0) {}

  void add(std::uint64_t line) {
    for (std::size_t i = line + 1; i < tree_.size(); i += i & (~i + 1)) {
      ++tree_[i];
    }
  }

  // The places at lines below `end`.
  std::uint32_t below(std::uint64_t end) const {
    std::uint32_t sum = 0;
    for (std::size_t i = std::min<std::uint64_t>(end, tree_.size() - 1); i > 0; i -= i & (~i + 1)) {
      sum += tree_[i];
    }
    return sum;
  }

 private:
  std::vector<std::uint32_t> tree_;
};

// The occurrences of kept groups in one file, which are all longer than any group searched
// for. A longer occurrence that does not cover lines a..b and starts at or before a must end
// before b, so the covers are the starts up to a less the last lines before b (no more than
// the groups kept, as a group has at most one occurrence covering a place); and the lines where
// a cover starts are found by descending only into the parts of a tree of furthest last lines
// that reach b. So counting costs a logarithmic number of steps and the walk a logarithmic
// number per line where a cover starts, however many other occurrences lie near.
class FileCovers {
 public:
  // `lines` is above every first and last line of an occurrence added.
  explicit FileCovers(std::uint64_t lines)
      : lines_(lines),
        head_(lines, 0),
        tail_(lines, 0),
        starts_(lines),
        lasts_(lines),
        furthest_(2 * lines - 1, 0) {}

  // Groups must be added longest first.
  void add(const Occurrence& o, std::size_t group) {
    chain_.push_back(Link{group, 0});
    std::size_t& tail = tail_[o.first_line];
    if (tail == 0) {
      head_[o.first_line] = chain_.size();
    } else {
      chain_[tail - 1].next = chain_.size();
    }
    tail = chain_.size();
    const std::uint32_t last = o.first_line + o.length - 1;
    starts_.add(o.first_line);
    lasts_.add(last);
    // A node of lines lo..hi - 1 has its left half next to it and its right half after the
    // 2 * (mid - lo) - 1 nodes of the left one.
    std::size_t node = 0;
    std::uint64_t lo = 0;
    std::uint64_t hi = lines_;
    furthest_[node] = std::max(furthest_[node], last);
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (o.first_line < mid) {
        node += 1;
        hi = mid;
      } else {
        node += 2 * (mid - lo);
        lo = mid;
      }
      furthest_[node] = std::max(furthest_[node], last);
    }
  }

  // The occurrences that cover lines `first`..`last`.
  std::uint32_t count(std::uint32_t first, std::uint32_t last) const {
    return starts_.below(std::uint64_t{first} + 1) - lasts_.below(last);
  }

  // What `find_cover` learns of one group: `Shorter` passes over the rest of its line.
  enum class Verdict : std::uint8_t { Covers, Fails, Shorter };

  // Calls `visit(line, group)` for the groups starting at each line at or before `first` where
  // an occurrence reaching `last` starts, in line order and longest first, until it gives
  // `Covers`; returns whether it did.
  template <class Visit>
  bool find_cover(std::uint32_t first, std::uint32_t last, const Visit& visit) const {
    return descend(0, 0, lines_, first, last, visit);
  }

 private:
  struct Link {
    std::size_t group;
    std::size_t next;  // 1 + the index of the next link of the same line, 0 after the last
  };

  template <class Visit>
  bool descend(std::size_t node,
               std::uint64_t lo,
               std::uint64_t hi,
               std::uint32_t first,
               std::uint32_t last,
               const Visit& visit) const {
    if (lo > first || furthest_[node] < last) {
      return false;
    }
    if (hi - lo == 1) {
      for (std::size_t link = head_[lo]; link != 0; link = chain_[link - 1].next) {
        const Verdict verdict = visit(lo, chain_[link - 1].group);
        if (verdict != Verdict::Fails) {
          return verdict == Verdict::Covers;
        }
      }
      return false;
    }
    const std::uint64_t mid = lo + (hi - lo) / 2;
    return descend(node + 1, lo, mid, first, last, visit) ||
           descend(node + 2 * (mid - lo), mid, hi, first, last, visit);
  }

  std::uint64_t lines_;
  // The links of the groups starting at each line, longest first: 1 + the index of the first
  // and of the last, or 0.
  std::vector<std::size_t> head_;
  std::vector<std::size_t> tail_;
  std::vector<Link> chain_;
  LineCounts starts_;
  LineCounts lasts_;
  std::vector<std::uint32_t> furthest_;
};

// Drops every group lying wholly inside the occurrences of one longer group already kept.
// Groups come longest first; kept groups enter the index only once the length drops, so a
// group is only ever compared with strictly longer ones, and only with those that have an
// occurrence covering one chosen occurrence of it.
//
// A group cannot extend to either side in all its occurrences, so a longer group covering
// them all cannot hold them all at one offset (the line before, or after, would then be the
// same in all): it holds the group's text twice, and is at least the group's length plus its
// repeat gap long. Most groups (copies of a file edited in different places, for one) never
// repeat within a file and so are never searched for; the rest look only at long enough
// groups in the files of all their occurrences, and search from the occurrence with the fewest
// covers: on copies of a file with repeats inside, covers of the first occurrence can be
// hundreds of times more than those of the best one. The covers of kept groups are indexed only
// once a search needs them, so a run without any does not pay for the index.
class SubsumptionFilter {
 public:
  explicit SubsumptionFilter(std::size_t file_count) : longest_in_file_(file_count, 0) {}

  std::vector<DuplicateGroup> filter(std::vector<Candidate> candidates) {
    line_bound_.assign(longest_in_file_.size(), 0);
    for (const Candidate& candidate : candidates) {
      for (const Occurrence& o : candidate.group.occurrences) {
        if (o.file >= line_bound_.size()) {
          line_bound_.resize(std::size_t{o.file} + 1, 0);
        }
        line_bound_[o.file] = std::max(line_bound_[o.file], std::uint64_t{o.first_line} + o.length);
      }
    }
    covers_.resize(line_bound_.size());
    for (Candidate& candidate : candidates) {
      DuplicateGroup& group = candidate.group;
      if (!pending_.empty() && kept_[pending_.front()].length > group.length) {
        settle_pending();
      }
      if (!is_subsumed(group, std::uint64_t{group.length} + candidate.repeat_gap)) {
        pending_.push_back(kept_.size());
        kept_.push_back(std::move(group));
      }
    }
    return std::move(kept_);
  }

 private:
  // The pending groups become candidates for the shorter groups that follow.
  void settle_pending() {
    for (const std::size_t g : pending_) {
      for (const Occurrence& o : kept_[g].occurrences) {
        if (o.file >= longest_in_file_.size()) {
          longest_in_file_.resize(std::size_t{o.file} + 1, 0);
        }
        longest_in_file_[o.file] = std::max(longest_in_file_[o.file], o.length);
      }
    }
    unindexed_.insert(unindexed_.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }

  void index_settled() {
    for (const std::size_t g : unindexed_) {
      for (const Occurrence& o : kept_[g].occurrences) {
        std::optional<FileCovers>& covers = covers_[o.file];
        if (!covers) {
          covers.emplace(line_bound_[o.file]);
        }
        covers->add(o, g);
      }
    }
    unindexed_.clear();
  }

  // Whether a kept group of at least `needed` lines covers every occurrence of `group`.
  bool is_subsumed(const DuplicateGroup& group, std::uint64_t needed) {
    const bool long_enough_everywhere =
        std::all_of(group.occurrences.begin(), group.occurrences.end(), [&](const Occurrence& o) {
          return o.file < longest_in_file_.size() && longest_in_file_[o.file] >= needed;
        });
    if (!long_enough_everywhere) {
      return false;
    }
    index_settled();
    std::size_t fewest_at = 0;
    std::uint64_t fewest = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t i = 0; i < group.occurrences.size(); ++i) {
      const Occurrence& o = group.occurrences[i];
      const std::optional<FileCovers>& covers = covers_[o.file];
      const std::uint32_t found = covers ? covers->count(o.first_line, last_line(o)) : 0;
      if (found == 0) {
        return false;
      }
      if (found < fewest) {
        fewest = found;
        fewest_at = i;
      }
    }
    const Occurrence& pivot = group.occurrences[fewest_at];
    const std::uint64_t end = std::uint64_t{pivot.first_line} + group.length;
    using Verdict = FileCovers::Verdict;
    return covers_[pivot.file]->find_cover(
        pivot.first_line, last_line(pivot), [&](std::uint64_t line, std::size_t g) {
          const DuplicateGroup& longer = kept_[g];
          if (longer.length < needed || line + longer.length < end) {
            return Verdict::Shorter;
          }
          return contains_all(longer, group) ? Verdict::Covers : Verdict::Fails;
        });
  }

  static std::uint32_t last_line(const Occurrence& o) { return o.first_line + o.length - 1; }

  // Occurrences of one group in one file do not overlap, so the only one that can cover an
  // occurrence is the last one starting at or before it.
  static bool contains_all(const DuplicateGroup& longer, const DuplicateGroup& group) {
    for (const Occurrence& o : group.occurrences) {
      auto after =
          std::upper_bound(longer.occurrences.begin(),
                           longer.occurrences.end(),
                           o,
                           [](const Occurrence& a, const Occurrence& b) {
                             return std::tie(a.file, a.first_line) < std::tie(b.file, b.first_line);
                           });
      if (after == longer.occurrences.begin()) {
        return false;
      }
      const Occurrence& cover = *(after - 1);
      if (cover.file != o.file ||
          std::uint64_t{cover.first_line} + cover.length < std::uint64_t{o.first_line} + o.length) {
        return false;
      }
    }
    return true;
  }

  std::vector<DuplicateGroup> kept_;
  std::vector<std::size_t> pending_;
  std::vector<std::size_t> unindexed_;
  std::vector<std::optional<FileCovers>> covers_;
  std::vector<std::uint64_t> line_bound_;  // per file, above the end of every occurrence
  std::vector<std::uint32_t> longest_in_file_;
};

}  // namespace

std::vector<DuplicateGroup> filter_subsumed_groups(std::vector<Candidate> candidates,
                                                   std::size_t files) {
  return SubsumptionFilter(files).filter(std::move(candidates));
}

}  // namespace tawn::engine
