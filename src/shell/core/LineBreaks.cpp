#include "shell/core/LineBreaks.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A line of a text as read, with the break that ends it (none for the last).
struct TReadLine {
  std::string_view text;
  std::string_view lineBreak;
};

// The length of the line break at `at` (CR LF, LF or a lone CR); 0 for none.
size_t breakAt(std::string_view text, size_t at) {
  if (text[at] == '\n') return 1;
  if (text[at] != '\r') return 0;
  return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
}

std::vector<TReadLine> readLines(std::string_view text) {
  std::vector<TReadLine> lines;
  size_t from = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = breakAt(text, at);
    if (length == 0) {
      ++at;
      continue;
    }
    lines.push_back({text.substr(from, at - from), text.substr(at, length)});
    at += length;
    from = at;
  }
  lines.push_back({text.substr(from), {}});
  return lines;
}

std::vector<std::string_view> typedLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t from = 0;
  for (size_t at = 0; (at = text.find('\n', from)) != std::string_view::npos; from = at + 1)
    lines.push_back(text.substr(from, at - from));
  lines.push_back(text.substr(from));
  return lines;
}

// A shortest line diff between two texts' lines takes a moment per line
// and per difference: beyond these, the lines are paired by their place.
constexpr std::ptrdiff_t kMostDifferences = 1000;
constexpr size_t kMostSteps = size_t(50) << 20;

// The pairs (i, j) of equal lines a[i] == b[j] that a shortest edit script
// from a to b keeps, in their order (Myers' diff); nothing when the script
// is longer than the bounds above.
std::optional<std::vector<std::pair<size_t, size_t>>> keptLines(const std::vector<std::string_view>& a,
                                                                const std::vector<std::string_view>& b) {
  const auto n = static_cast<std::ptrdiff_t>(a.size());
  const auto m = static_cast<std::ptrdiff_t>(b.size());
  const std::ptrdiff_t most = std::min(n + m, kMostDifferences);
  const std::ptrdiff_t offset = most + 1;
  // v[offset + k]: the furthest x reached on diagonal k (y = x - k).
  std::vector<std::ptrdiff_t> v(static_cast<size_t>(2 * most + 3), 0);
  // trace[d]: v over the diagonals -d..d after d differences.
  std::vector<std::vector<std::ptrdiff_t>> trace;
  size_t steps = 0;
  std::ptrdiff_t differences = -1;
  for (std::ptrdiff_t d = 0; d <= most && differences < 0; ++d) {
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1]
                                                                                      : v[offset + k - 1] + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && a[x] == b[y]) {
        ++x;
        ++y;
        ++steps;
      }
      v[offset + k] = x;
      ++steps;
      if (x >= n && y >= m) {
        differences = d;
        break;
      }
    }
    trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    if (steps > kMostSteps) return std::nullopt;
  }
  if (differences < 0) return std::nullopt;
  std::vector<std::pair<size_t, size_t>> kept;
  std::ptrdiff_t x = n, y = m;
  const auto snakeTo = [&kept, &x, &y](std::ptrdiff_t toX, std::ptrdiff_t toY) {
    for (; x > toX && y > toY; --x, --y) kept.emplace_back(x - 1, y - 1);
  };
  for (std::ptrdiff_t d = differences; d > 0; --d) {
    const std::vector<std::ptrdiff_t>& before = trace[static_cast<size_t>(d - 1)];
    const auto at = [&before, d](std::ptrdiff_t k) { return before[static_cast<size_t>(k + d - 1)]; };
    const std::ptrdiff_t k = x - y;
    const std::ptrdiff_t from = k == -d || (k != d && at(k - 1) < at(k + 1)) ? k + 1 : k - 1;
    const std::ptrdiff_t fromX = at(from);
    snakeTo(fromX, fromX - from);
    x = fromX;
    y = fromX - from;
  }
  snakeTo(0, 0);
  std::reverse(kept.begin(), kept.end());
  return kept;
}

}  // namespace

bool lineBreaksAlike(std::string_view text) {
  bool crlf = false, lf = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const size_t length = breakAt(text, at);
    if (length == 0) continue;
    if (length == 1 && text[at] == '\r') return false;
    (length == 2 ? crlf : lf) = true;
    at += length - 1;
  }
  return !(crlf && lf);
}

std::string_view usualLineBreak(std::string_view text, std::string_view none) {
  struct TCount {
    std::string_view form;
    size_t count = 0;
    size_t first = std::string_view::npos;
  } counts[] = {{"\r\n"}, {"\n"}, {"\r"}};
  for (size_t at = 0; at < text.size(); ++at) {
    const size_t length = breakAt(text, at);
    if (length == 0) continue;
    TCount& count = counts[length == 2 ? 0 : text[at] == '\n' ? 1 : 2];
    if (count.count++ == 0) count.first = at;
    at += length - 1;
  }
  const TCount* usual = nullptr;
  for (const TCount& count : counts)
    if (count.count &&
        (!usual || count.count > usual->count || (count.count == usual->count && count.first < usual->first)))
      usual = &count;
  return usual ? usual->form : none;
}

std::string withLineBreaksOf(std::string_view read, std::string_view typed, std::string_view added) {
  const std::vector<TReadLine> was = readLines(read);
  const std::vector<std::string_view> now = typedLines(typed);
  // The break each line of `now` ends with (the last ends with none).
  std::vector<std::string_view> breaks(now.size(), added);
  const auto takeBreak = [&](size_t line, size_t of) {
    if (!was[of].lineBreak.empty()) breaks[line] = was[of].lineBreak;
  };
  // Lines left as they were at the start and at the end, then a line diff
  // of the lines between.
  size_t head = 0;
  while (head < now.size() && head < was.size() && now[head] == was[head].text) {
    takeBreak(head, head);
    ++head;
  }
  size_t tail = 0;
  while (tail < now.size() - head && tail < was.size() - head &&
         now[now.size() - 1 - tail] == was[was.size() - 1 - tail].text) {
    takeBreak(now.size() - 1 - tail, was.size() - 1 - tail);
    ++tail;
  }
  const size_t nowEnd = now.size() - tail, wasEnd = was.size() - tail;
  std::vector<std::string_view> wasMiddle;
  for (size_t j = head; j < wasEnd; ++j) wasMiddle.push_back(was[j].text);
  const std::vector<std::string_view> nowMiddle(now.begin() + static_cast<std::ptrdiff_t>(head),
                                                now.begin() + static_cast<std::ptrdiff_t>(nowEnd));
  std::vector<std::pair<size_t, size_t>> kept =
      keptLines(nowMiddle, wasMiddle).value_or(std::vector<std::pair<size_t, size_t>>());
  // Past the last line kept: a gap up to the ends of both middles.
  kept.emplace_back(nowMiddle.size(), wasMiddle.size());
  size_t nowFrom = 0, wasFrom = 0;
  for (const auto& [i, j] : kept) {
    // The lines between two lines kept took the places of the lines read
    // there, in their order; those beyond were added.
    for (size_t q = 0; nowFrom + q < i && wasFrom + q < j; ++q)
      takeBreak(head + nowFrom + q, head + wasFrom + q);
    if (i < nowMiddle.size()) takeBreak(head + i, head + j);
    nowFrom = i + 1;
    wasFrom = j + 1;
  }
  std::string out;
  out.reserve(typed.size() + now.size());
  for (size_t i = 0; i < now.size(); ++i) {
    out += now[i];
    if (i + 1 < now.size()) out += breaks[i];
  }
  return out;
}
