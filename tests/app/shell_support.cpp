/*
 * Lets a test play the toolkit's main thread: what the pump asks of the host is only counted, and
 * deliver() later hands it back to the pump one dispatch at a time. Messages and the timer share
 * one outstanding count, whose peak is kept too. The pump's work counts into g_work and reads its
 * clock and flags there, so tests share that state until reset().
 */
#include "tests/app/shell_support.h"

namespace zub::test {

WorkLog g_work;

RecordingHost::~RecordingHost() {
  if (deleted) deleted->store(true);
}

void RecordingHost::count_outstanding() {
  const int now = outstanding.fetch_add(1) + 1;
  int most = most_outstanding.load();
  // A failed exchange reloads `most`, so the loop ends once another thread has recorded a peak at
  // least as high.
  while (now > most && !most_outstanding.compare_exchange_weak(most, now)) {
  }
}

void RecordingHost::post_message() {
  posts.fetch_add(1);
  messages_.fetch_add(1);
  count_outstanding();
}

void RecordingHost::start_timer(int ms) {
  timers.fetch_add(1);
  last_timer_ms.store(ms);
  // Starting an armed timer again changes the interval but adds no dispatch: two starts in a row
  // raise the count by one.
  if (!timer_armed_.exchange(true)) count_outstanding();
}

void RecordingHost::stop_timer() {
  if (timer_armed_.exchange(false)) outstanding.fetch_sub(1);
}

void RecordingHost::run_for(int) {
  if (on_run) on_run();
}

bool RecordingHost::deliver() {
  int m = messages_.load();
  while (m > 0) {
    if (messages_.compare_exchange_weak(m, m - 1)) {
      outstanding.fetch_sub(1);
      if (pump) pump->handleMessage();
      return true;
    }
  }
  if (timer_armed_.load()) {
    // Firing does not disarm the timer; the pump has to stop it, or deliver_all() runs to its
    // limit. Without a pump it is stopped here.
    if (pump)
      pump->timerCallback();
    else
      stop_timer();
    return true;
  }
  return false;
}

int RecordingHost::deliver_all(int limit) {
  int n = 0;
  while (n < limit && deliver()) ++n;
  return n;
}

void WorkLog::reset() {
  dequeues = 0;
  redraws = 0;
  polls = 0;
  firsts = 0;
  now = 0;
  trace = false;
  overdrive = false;
  during_dequeue = nullptr;
}

PumpWork test_work() {
  return PumpWork{
      .sched_dequeue =
          [] {
            g_work.dequeues.fetch_add(1);
            if (g_work.during_dequeue) g_work.during_dequeue();
          },
      .sysqelem_dequeue = [] { g_work.redraws.fetch_add(1); },
      .sched_poll = [] { g_work.polls.fetch_add(1); },
      .first_time_init = [] { g_work.firsts.fetch_add(1); },
      .now = [] { return g_work.now.load(); },
      .traceloop = [] { return g_work.trace.load(); },
      .overdrive = [] { return g_work.overdrive.load(); },
  };
}

ConsoleDataView RecordingView::view() {
  return ConsoleDataView{.context = this, .addrows = &addrows, .redrawrow = &redrawrow};
}

void RecordingView::addrows(void* context, postrow** rows, long count) {
  auto* self = static_cast<RecordingView*>(context);
  ++self->batches;
  if (count > self->largest_batch) self->largest_batch = count;
  self->rows_.insert(self->rows_.end(), rows, rows + count);
}

void RecordingView::redrawrow(void* context, postrow*) {
  ++static_cast<RecordingView*>(context)->redraws;
}

std::vector<std::string> RecordingView::lines() const {
  std::vector<std::string> out;
  for (postrow* row : rows_) {
    std::string line = row->kind == 1 ? "err " : "";
    line += row->refname ? row->refname->name : "";
    line += " | ";
    line += row->text ? row->text : "";
    out.push_back(line);
  }
  return out;
}

}  // namespace zub::test
