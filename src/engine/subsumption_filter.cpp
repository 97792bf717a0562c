#include "engine/subsumption_filter.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace tawn::engine {

namespace {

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
// groups in the files of all their occurrences, and search from
// the occurrence with the fewest starts of kept groups where its cover would have to start:
// on copies of a file with repeats inside, covers of the first occurrence can be hundreds of
// times more than those of the best one. The starts of kept groups are indexed only once a
// search needs them, so a run without any does not pay for the index.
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
        line_bound_[o.file] = std::max(line_bound_[o.file], std::uint64_t{o.first_line} + 1);
      }
    }
    start_counts_.resize(line_bound_.size());
    starts_.resize(line_bound_.size());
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
        FileStarts& starts = starts_[o.file];
        if (starts.groups_at.empty()) {
          starts.groups_at.resize(line_bound_[o.file]);
        }
        std::vector<std::size_t>& here = starts.groups_at[o.first_line];
        if (here.empty()) {
          starts.lines.insert(o.first_line);
        }
        here.push_back(g);
        count_start(o.file, o.first_line);
      }
    }
    unindexed_.clear();
  }

  // The start counts of a file form a Fenwick tree over its lines, so the starts within a
  // window of lines are counted in a logarithmic number of steps.
  void count_start(std::uint32_t file, std::uint32_t line) {
    std::vector<std::uint64_t>& tree = start_counts_[file];
    if (tree.empty()) {
      tree.assign(line_bound_[file] + 1, 0);
    }
    for (std::size_t i = std::size_t{line} + 1; i < tree.size(); i += i & (~i + 1)) {
      ++tree[i];
    }
  }

  // The indexed starts in `file` at lines `lowest`..`highest`.
  std::uint64_t starts_between(std::uint32_t file,
                               std::uint64_t lowest,
                               std::uint64_t highest) const {
    const std::vector<std::uint64_t>& tree = start_counts_[file];
    const auto below = [&tree](std::uint64_t end) {
      std::uint64_t sum = 0;
      for (std::size_t i = std::min<std::uint64_t>(end, tree.size() - 1); i > 0;
           i -= i & (~i + 1)) {
        sum += tree[i];
      }
      return sum;
    };
    if (tree.empty() || lowest > highest) {
      return 0;
    }
    return below(highest + 1) - below(lowest);
  }

  // The first line at which a kept group covering `o` could start.
  std::uint64_t lowest_cover_start(const Occurrence& o) const {
    const std::uint64_t end = std::uint64_t{o.first_line} + o.length;
    const std::uint32_t longest = longest_in_file_[o.file];
    return end > longest ? end - longest : 0;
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
      const std::uint64_t starts = starts_between(o.file, lowest_cover_start(o), o.first_line);
      if (starts == 0) {
        return false;
      }
      if (starts < fewest) {
        fewest = starts;
        fewest_at = i;
      }
    }
    const Occurrence& pivot = group.occurrences[fewest_at];
    const std::uint64_t end = std::uint64_t{pivot.first_line} + group.length;
    const FileStarts& starts = starts_[pivot.file];
    auto line = starts.lines.lower_bound(static_cast<std::uint32_t>(lowest_cover_start(pivot)));
    const auto stop = starts.lines.upper_bound(pivot.first_line);
    for (; line != stop; ++line) {
      for (const std::size_t g : starts.groups_at[*line]) {
        const DuplicateGroup& longer = kept_[g];
        if (longer.length >= needed && *line + std::uint64_t{longer.length} >= end &&
            contains_all(longer, group)) {
          return true;
        }
      }
    }
    return false;
  }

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
  // The kept groups with an occurrence starting at each line of a file, and the lines where
  // any does.
  struct FileStarts {
    std::vector<std::vector<std::size_t>> groups_at;
    std::set<std::uint32_t> lines;
  };
  std::vector<FileStarts> starts_;
  std::vector<std::uint64_t> line_bound_;  // per file, above the first line of every occurrence
  std::vector<std::vector<std::uint64_t>> start_counts_;
  std::vector<std::uint32_t> longest_in_file_;
};

}  // namespace

std::vector<DuplicateGroup> filter_subsumed_groups(std::vector<Candidate> candidates,
                                                   std::size_t files) {
  return SubsumptionFilter(files).filter(std::move(candidates));
}

}  // namespace tawn::engine
