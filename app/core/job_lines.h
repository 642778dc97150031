#pragma once
// A job's G-code lines, shared rather than copied: a pending job, the copy a
// screen takes to start it and the machine streaming it all hold the same
// lines, so handing a million-line job on costs the UI thread nothing. The
// lines are never changed while shared (a change on a shared copy first
// makes its own), and the last holder of a long job lets a background worker
// free it.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class JobLines {
 public:
  using value_type = std::string;
  using size_type = std::size_t;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  // Jobs at least this long are freed on a worker when let go on the UI thread.
  static constexpr std::size_t freeAsideFrom = 10000;

  JobLines() = default;
  // Takes the lines over without copying them; not explicit, as a plain list
  // of lines is a job's lines wherever one is asked for.
  JobLines(std::vector<std::string> lines);
  JobLines(std::initializer_list<std::string> lines);

  std::size_t size() const { return lines_ ? lines_->size() : 0; }
  bool empty() const { return size() == 0; }
  const std::string& operator[](std::size_t i) const { return (*lines_)[i]; }
  const std::string& front() const { return lines_->front(); }
  const std::string& back() const { return lines_->back(); }
  const_iterator begin() const { return lines_ ? lines_->cbegin() : const_iterator(); }
  const_iterator end() const { return lines_ ? lines_->cend() : const_iterator(); }

  void push_back(std::string line);
  void reserve(std::size_t n);

  // A plain copy, for code that must own and change the lines.
  std::vector<std::string> toVector() const;
  // Whether both hold the very same lines (not merely equal ones).
  bool sharesWith(const JobLines& other) const { return lines_ == other.lines_; }

  friend bool operator==(const JobLines& a, const JobLines& b);
  friend bool operator==(const JobLines& a, const std::vector<std::string>& b);

 private:
  std::vector<std::string>& own();

  std::shared_ptr<std::vector<std::string>> lines_;
};
