// Scenarios of the peer program: a reader per bridge answers the host's
// requests and questions by the standing rules and keeps everything else
// for the lines that expect it; the lines run in order on the caller's
// thread.
#include "sim/peer_scenario.h"

#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "sim/peer_codec.h"
#include "sim/peer_dom.h"
#include "sim/peer_keys.h"
#include "sim/peer_pages.h"
#include "sim/semaphore_driver.h"

namespace sim::peer {
namespace {

using Clock = std::chrono::steady_clock;
using msg::Direction;

// ---- the language ---------------------------------------------------------------

struct Line {
  int number = 0;
  int channel = 5;
  std::vector<std::string> words;
};

struct Rule {
  const msg::Row* question = nullptr;
  enum class Kind { answer, reply, postOom, hold } kind = Kind::answer;
  const msg::Row* answer = nullptr;
  std::vector<std::string> words;  // the assignments, read per question
};

std::string traceLine(const char* arrow, const msg::Row& row, bool reply, const std::vector<uint8_t>& payload) {
  return std::string(arrow) + " " + std::to_string(row.channel) + " " + [&] {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", unsigned(row.code));
    return std::string(b);
  }() + " " + row.name + (reply ? " reply" : "") + " " + show(decode(row, reply, payload.data(), payload.size()));
}

}  // namespace

// ---- sessions ---------------------------------------------------------------------

struct Scenario::Impl {
  struct Session {
    Connection* connection = nullptr;
    int channel = 0;
    std::thread reader;
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Datagram> inbox;
    std::map<int8_t, Datagram> replies;
    std::vector<Rule> rules;
    bool closed = false;
    std::mutex sendLock;
    int8_t nextId = 0;
  };

  std::vector<Line> lines;
  std::vector<std::unique_ptr<Session>> sessions;
  ScenarioOptions options;
  Pages pages;
  Pages::ServeOptions serveOptions;
  Vars vars;
  Fields lastReply;
  const msg::Row* lastReplyRow = nullptr;

  Session* session(int channel) {
    for (auto& s : sessions)
      if (s->channel == channel) return s.get();
    return nullptr;
  }

  void trace(const std::string& line) {
    if (options.trace) log("%s", line.c_str());
  }
  // The line of a datagram, built only when tracing.
  void traceDatagram(const char* arrow, const msg::Row& row, bool reply, const std::vector<uint8_t>& payload) {
    if (options.trace) log("%s", traceLine(arrow, row, reply, payload).c_str());
  }

  bool send(Session& s, uint8_t flags, uint16_t type, int8_t id, const std::vector<uint8_t>& payload) {
    std::lock_guard<std::mutex> g(s.sendLock);
    return s.connection->send(flags, type, id, payload);
  }

  void postOom(const Fields& question) {
    const Value* id = field(question, "oomIdentifier");
    char name[64];
    std::snprintf(name, sizeof name, "/sys/sem/OOM.%u.%u", unsigned(options.process),
                  unsigned(id ? id->integer : 0));
    const std::string host = sim::drivers::semaphore_host_name(name);
    sem_t* sem = ::sem_open(host.c_str(), 0);
    if (sem == SEM_FAILED) {
      log("cannot open the out-of-memory semaphore %s", name);
      return;
    }
    ::sem_post(sem);
    ::sem_close(sem);
    trace(std::string("posted ") + name);
  }

  // Network requests of the host: each 0xf00, 0xf01 and 0xf02 written to
  // the request log (the code and the payload in hex, a line each); a
  // response delivered message by message, with a pause between them when
  // one is set (on a thread of its own), until the host cancels its stream.
  struct Streams {
    std::mutex lock;
    std::string requestLog;             // "": none
    int pauseMs = 0;
    std::map<int32_t, bool> cancelled;  // by stream handle
    std::vector<std::thread> deliveries;
  } streams;

  void logRequest(const Datagram& d) {
    std::lock_guard<std::mutex> g(streams.lock);
    if (streams.requestLog.empty()) return;
    std::string line;
    char b[8];
    std::snprintf(b, sizeof b, "0x%x ", unsigned(d.type));
    line += b;
    for (uint8_t byte : d.payload) {
      std::snprintf(b, sizeof b, "%02x", unsigned(byte));
      line += b;
    }
    line += '\n';
    const int fd = ::open(pages.inRunFolder(streams.requestLog).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
  }

  bool streamCancelled(int32_t handle) {
    std::lock_guard<std::mutex> g(streams.lock);
    return streams.cancelled[handle];
  }

  void deliver(Session* data, int32_t handle, const std::vector<StreamMessage>& messages, int pauseMs) {
    size_t sent = 0;
    for (const StreamMessage& m : messages) {
      if (sent > 0 && pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      if (streamCancelled(handle)) {
        log("delivery of stream %d stopped after %u of %u messages", int(handle), unsigned(sent),
            unsigned(messages.size()));
        return;
      }
      if (!m.what.empty()) trace(m.what);
      if (const msg::Row* row = msg::find(7, Direction::in, m.code)) traceDatagram("->", *row, false, m.payload);
      if (data && !send(*data, 0, m.code, 0, m.payload)) return;
      ++sent;
    }
  }

  // The pages' share of a host message: a network request served, a
  // cancelled stream, a dirty rectangle that saves the canvas.
  void pageMessage(Session& s, const Datagram& d) {
    if (s.channel != 5 || !d.is_message()) return;
    if (d.type == 0xf00 || d.type == 0xf01 || d.type == 0xf02) logRequest(d);
    if ((d.type == 0xf00 || d.type == 0xf01) && pages.serving()) {
      Session* data = session(7);
      int32_t handle = 0;
      if (d.payload.size() >= 8) std::memcpy(&handle, d.payload.data() + 4, 4);
      std::vector<StreamMessage> messages = pages.serve(d.payload);
      int pauseMs;
      {
        std::lock_guard<std::mutex> g(streams.lock);
        streams.cancelled[handle] = false;
        pauseMs = streams.pauseMs;
      }
      if (pauseMs <= 0) {
        deliver(data, handle, messages, 0);
      } else {
        std::lock_guard<std::mutex> g(streams.lock);
        streams.deliveries.emplace_back(
            [this, data, handle, messages = std::move(messages), pauseMs] { deliver(data, handle, messages, pauseMs); });
      }
    } else if (d.type == 0xf02 && d.payload.size() >= 8) {
      int32_t handle;
      std::memcpy(&handle, d.payload.data() + 4, 4);
      std::lock_guard<std::mutex> g(streams.lock);
      streams.cancelled[handle] = true;
    } else if (d.type == 0x20c && !pages.canvasFile().empty() && d.payload.size() >= 4) {
      int32_t page;
      std::memcpy(&page, d.payload.data(), 4);
      Canvas canvas;
      std::string error;
      const std::string file = pages.inRunFolder(pages.canvasFile());
      if (!pages.readCanvas(page, &canvas, &error)) log("canvas of page %d: %s", int(page), error.c_str());
      else if (!writePng(file, canvas)) log("canvas of page %d: cannot write %s", int(page), file.c_str());
      else log("canvas of page %d saved to %s (%dx%d)", int(page), file.c_str(), int(canvas.width), int(canvas.height));
    }
  }

  // The reader's answer to a host datagram, by the rules.
  void applyRules(Session& s, const Datagram& d, const msg::Row* row) {
    std::vector<Rule> rules;
    {
      std::lock_guard<std::mutex> g(s.lock);
      rules = s.rules;
    }
    const Fields question = row ? decode(*row, false, d.payload.data(), d.payload.size()) : Fields();
    bool replied = false, ruled = false;
    for (const Rule& r : rules) {
      if (r.question != row) continue;
      ruled = true;
      Fields values;
      std::string error;
      Vars vars;
      {
        std::lock_guard<std::mutex> g(s.lock);
        vars = this->vars;
      }
      if (!parseFields(r.words, 0, vars, &question, &values, nullptr, &error)) {
        log("rule for %s: %s", row->name, error.c_str());
        continue;
      }
      if (r.kind == Rule::Kind::hold) {
        replied = true;  // left unanswered on purpose
      } else if (r.kind == Rule::Kind::postOom) {
        postOom(question);
      } else if (r.kind == Rule::Kind::reply && d.is_request()) {
        std::vector<uint8_t> payload;
        if (!encode(*row, true, values, {}, &payload, &error)) log("rule for %s: %s", row->name, error.c_str());
        traceDatagram("=>", *row, true, payload);
        send(s, HAS_ID, d.type, d.id, payload);
        replied = true;
      } else if (r.kind == Rule::Kind::answer) {
        std::vector<uint8_t> payload;
        if (!encode(*r.answer, false, values, {}, &payload, &error)) log("rule for %s: %s", row->name, error.c_str());
        traceDatagram("->", *r.answer, false, payload);
        send(s, 0, r.answer->code, 0, payload);
      }
    }
    // Encryption-info questions without a rule: the run folder's key table.
    keys::KeyTable::Answer key;
    if (!ruled && keys::table().answer(d, &key)) {
      if (key.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(key.delayMs));
      trace("=> " + key.what);
      send(s, key.flags, key.type, key.id, key.payload);
      replied = true;
    }
    // The host's requests block it: one without a rule is replied with
    // zeros.
    if (d.is_request() && !replied) {
      std::vector<uint8_t> payload;
      if (row) encode(*row, true, {}, {}, &payload, nullptr);
      if (row) traceDatagram("=>", *row, true, payload);
      send(s, HAS_ID, d.type, d.id, payload);
    }
  }

  void readerLoop(Session& s) {
    while (!s.stop) {
      Datagram d;
      if (!s.connection->receive(&d, 100)) {
        if (s.connection->closed()) break;
        continue;
      }
      if (d.is_system()) continue;
      if (d.is_reply()) {
        std::lock_guard<std::mutex> g(s.lock);
        s.replies[d.id] = std::move(d);
        s.changed.notify_all();
        continue;
      }
      const msg::Row* row = msg::find(s.channel, Direction::out, d.type);
      if (row) traceDatagram("<-", *row, false, d.payload);
      else trace("<- " + std::to_string(s.channel) + " code " + std::to_string(d.type) + " (not in the table)");
      pageMessage(s, d);
      applyRules(s, d, row);
      if (!d.is_request()) {
        std::lock_guard<std::mutex> g(s.lock);
        s.inbox.push_back(std::move(d));
        s.changed.notify_all();
      }
    }
    std::lock_guard<std::mutex> g(s.lock);
    s.closed = true;
    s.changed.notify_all();
  }

  // ---- the lines --------------------------------------------------------------------

  bool fail(const Line& line, const std::string& why, std::string* failure) {
    std::string text;
    for (const auto& w : line.words) text += (text.empty() ? "" : " ") + w;
    *failure = "line " + std::to_string(line.number) + " (" + text + "): " + why;
    return false;
  }

  int within(const std::vector<std::string>& words, size_t* end) {
    for (size_t i = 0; i + 1 < words.size(); ++i)
      if (words[i] == "within") {
        *end = i;
        return std::atoi(words[i + 1].c_str());
      }
    *end = words.size();
    return options.wait_ms;
  }

  // Sends a request and waits for its reply; the reason when it failed.
  const char* roundTrip(Session& s, uint16_t code, const std::vector<uint8_t>& payload, Datagram* reply) {
    int8_t id;
    {
      std::lock_guard<std::mutex> g(s.sendLock);
      s.nextId = s.nextId >= 127 ? 1 : int8_t(s.nextId + 1);
      id = s.nextId;
      if (!s.connection->send(HAS_ID | REQUEST, code, id, payload)) return "the host is gone";
    }
    std::unique_lock<std::mutex> g(s.lock);
    if (!s.changed.wait_for(g, std::chrono::milliseconds(options.wait_ms),
                            [&] { return s.replies.count(id) || s.closed; }) ||
        !s.replies.count(id))
      return "no reply";
    *reply = std::move(s.replies[id]);
    s.replies.erase(id);
    return nullptr;
  }

  bool runLine(const Line& line, std::string* failure) {
    const std::vector<std::string>& w = line.words;
    const std::string& verb = w[0];
    Session* s = session(line.channel);
    if (!s) return fail(line, "no connection on channel " + std::to_string(line.channel), failure);
    std::string error;
    if (verb == "send" || verb == "request") {
      if (w.size() < 2) return fail(line, "a row is needed", failure);
      const msg::Row* row = findRow(line.channel, Direction::in, w[1]);
      if (!row) return fail(line, "no such row to send", failure);
      if ((verb == "request") != row->request) return fail(line, "the row is not a " + verb, failure);
      Fields values;
      std::vector<TailValue> tail;
      if (!parseFields(w, 2, vars, nullptr, &values, &tail, &error)) return fail(line, error, failure);
      std::vector<uint8_t> payload;
      if (!encode(*row, false, values, tail, &payload, &error)) return fail(line, error, failure);
      traceDatagram("->", *row, false, payload);
      if (verb == "send") {
        if (!send(*s, 0, row->code, 0, payload)) return fail(line, "the host is gone", failure);
        return true;
      }
      Datagram d;
      if (const char* why = roundTrip(*s, row->code, payload, &d)) return fail(line, why, failure);
      lastReply = decode(*row, true, d.payload.data(), d.payload.size());
      // A DOM-form reply the table leaves to its handler (the script
      // requests' tagged values) is checked as its bytes.
      if (row->form == msg::Form::dom && lastReply.empty() && !d.payload.empty())
        lastReply.emplace_back("+rest", Value::ofBytes(d.payload));
      lastReplyRow = row;
      traceDatagram("<=", *row, true, d.payload);
      if (row->code == 0x200) {
        // The page's ids, canvas and semaphore, for the canvas reads.
        const Value* page = field(values, "peerPageId");
        const Value* player = field(lastReply, "playerId");
        const Value* offset = field(lastReply, "canvasOffset");
        const Value* semaphore = field(lastReply, "semaphoreName");
        if (page && player && player->integer != 0)
          pages.created(int32_t(page->integer), int32_t(player->integer), offset ? int32_t(offset->integer) : 0,
                        semaphore ? semaphore->text8() : "");
      }
      return true;
    }
    if (verb == "dom") {
      // A member request of the DOM table: dom Interface.member[=] target
      // arguments...; its reply is then checked with "reply".
      if (w.size() < 3) return fail(line, "a member and a target are needed", failure);
      const Dom::MemberRow* member = findMember(w[1]);
      if (!member) return fail(line, "no such DOM member", failure);
      std::vector<Value> values(w.size() - 2);
      for (size_t i = 2; i < w.size(); ++i)
        if (!parseValue(w[i], vars, nullptr, &values[i - 2], &error)) return fail(line, error, failure);
      const uint32_t target = uint32_t(values[0].integer);
      values.erase(values.begin());
      std::vector<uint8_t> payload;
      if (!encodeMember(*member, target, values, &payload, &error)) return fail(line, error, failure);
      Datagram d;
      if (const char* why = roundTrip(*s, member->code, payload, &d)) return fail(line, why, failure);
      lastReply = decodeMemberReply(*member, d.payload.data(), d.payload.size());
      lastReplyRow = findRow(5, Direction::in, "0x8000");  // any row: the reply is the member's
      if (options.trace) log("<= 5 0x%x %s reply %s", unsigned(member->code), w[1].c_str(), show(lastReply).c_str());
      return true;
    }
    if (verb == "reply") {
      if (!lastReplyRow) return fail(line, "no request before", failure);
      for (size_t i = 1; i < w.size(); ++i) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return fail(line, "name=value is needed", failure);
        const std::string n = w[i].substr(0, eq), t = w[i].substr(eq + 1);
        const Value* got = field(lastReply, n);
        if (!got) return fail(line, n + " is missing", failure);
        if (!t.empty() && t[0] == '?') {
          vars[t.substr(1)] = *got;
          continue;
        }
        Value want;
        if (!parseValue(t, vars, nullptr, &want, &error)) return fail(line, error, failure);
        if (!(*got == want)) return fail(line, n + " is " + got->show() + ", not " + want.show(), failure);
      }
      return true;
    }
    if (verb == "no-reply") {
      // No reply at all (a second one to an answered request) within MS.
      size_t end;
      const int ms = within(w, &end);
      std::unique_lock<std::mutex> g(s->lock);
      if (s->changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return !s->replies.empty(); }))
        return fail(line, "a reply came", failure);
      return true;
    }
    if (verb == "expect" || verb == "none") {
      if (w.size() < 2) return fail(line, "a row is needed", failure);
      const msg::Row* row = findRow(line.channel, Direction::out, w[1]);
      if (!row) return fail(line, "no such row from the host", failure);
      size_t end;
      const int ms = within(w, &end);
      std::vector<std::pair<std::string, std::string>> checks;
      for (size_t i = 2; i < end; ++i) {
        const size_t eq = w[i].find('=');
        if (eq == std::string::npos) return fail(line, "name=value is needed", failure);
        checks.emplace_back(w[i].substr(0, eq), w[i].substr(eq + 1));
      }
      auto matches = [&](const Datagram& d, Vars* captured) {
        const Fields got = decode(*row, false, d.payload.data(), d.payload.size());
        for (const auto& [n, t] : checks) {
          const Value* v = field(got, n);
          if (!v) return false;
          if (t[0] == '?') {
            (*captured)[t.substr(1)] = *v;
            continue;
          }
          Value want;
          std::string e;
          if (!parseValue(t, vars, nullptr, &want, &e) || !(*v == want)) return false;
        }
        return true;
      };
      const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
      std::unique_lock<std::mutex> g(s->lock);
      for (;;) {
        for (auto it = s->inbox.begin(); it != s->inbox.end(); ++it) {
          Vars captured;
          if (it->type != row->code || !matches(*it, &captured)) continue;
          if (verb == "none") return fail(line, "it arrived", failure);
          for (auto& [n, v] : captured) vars[n] = v;
          s->inbox.erase(it);
          return true;
        }
        if (s->closed && verb == "expect") return fail(line, "the host closed the bridge", failure);
        if (s->changed.wait_until(g, deadline) == std::cv_status::timeout) {
          if (verb == "none") return true;
          return fail(line, "it did not arrive", failure);
        }
      }
    }
    if (verb == "on") {
      if (w.size() < 3) return fail(line, "on ROW answer|reply|post-oom", failure);
      Rule r;
      r.question = findRow(line.channel, Direction::out, w[1]);
      if (!r.question) return fail(line, "no such row from the host", failure);
      size_t from = 3;
      if (w[2] == "answer") {
        r.kind = Rule::Kind::answer;
        if (w.size() < 4 || !(r.answer = findRow(line.channel, Direction::in, w[3])))
          return fail(line, "no such answer row", failure);
        from = 4;
      } else if (w[2] == "reply") {
        r.kind = Rule::Kind::reply;
      } else if (w[2] == "post-oom") {
        r.kind = Rule::Kind::postOom;
      } else if (w[2] == "hold") {
        r.kind = Rule::Kind::hold;
      } else {
        return fail(line, "answer, reply, hold or post-oom is needed", failure);
      }
      r.words.assign(w.begin() + long(from), w.end());
      std::lock_guard<std::mutex> g(s->lock);
      s->rules.push_back(std::move(r));
      return true;
    }
    if (verb == "close" || verb == "hangup") {
      if (verb == "close") send(*s, SYSTEM, 2, 0, {});
      trace(std::string(verb == "close" ? "closing" : "hanging up") + " channel " + std::to_string(s->channel));
      ::shutdown(s->connection->fd(), SHUT_RDWR);
      return true;
    }
    if (verb == "log-level") {
      if (w.size() < 2) return fail(line, "a level is needed", failure);
      std::vector<uint8_t> p(4);
      const int32_t level = std::atoi(w[1].c_str());
      std::memcpy(p.data(), &level, 4);
      send(*s, SYSTEM, 3, 0, p);
      return true;
    }
    if (verb == "wait-closed") {
      size_t end;
      const int ms = within(w, &end);
      std::unique_lock<std::mutex> g(s->lock);
      if (!s->changed.wait_for(g, std::chrono::milliseconds(ms), [&] { return s->closed; }))
        return fail(line, "the host kept the bridge open", failure);
      return true;
    }
    if (verb == "serve") {
      pages.serveFrom(w.size() > 1 ? w[1] : options.site);
      return true;
    }
    if (verb == "serve-chunk" || verb == "serve-event") {
      Pages::ServeOptions o = serveOptions;
      if (w.size() < 2) return fail(line, "a value is needed", failure);
      if (verb == "serve-chunk") o.chunk = size_t(std::strtoul(w[1].c_str(), nullptr, 10));
      else o.event = w[1] == "on";
      serveOptions = o;
      pages.setServeOptions(o);
      return true;
    }
    if (verb == "serve-pause" || verb == "request-log") {
      if (w.size() < 2) return fail(line, "a value is needed", failure);
      std::lock_guard<std::mutex> g(streams.lock);
      if (verb == "serve-pause") streams.pauseMs = std::atoi(w[1].c_str());
      else streams.requestLog = w[1];
      return true;
    }
    if (verb == "canvas-png") {
      if (w.size() < 2) return fail(line, "a file is needed", failure);
      pages.saveCanvasTo(w[1]);
      return true;
    }
    if (verb == "canvas-pixel") {
      if (w.size() < 5) return fail(line, "canvas-pixel PAGE X Y RRGGBB", failure);
      Canvas canvas;
      if (!pages.readCanvas(std::atoi(w[1].c_str()), &canvas, &error)) return fail(line, error, failure);
      const int x = std::atoi(w[2].c_str()), y = std::atoi(w[3].c_str());
      if (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return fail(line, "outside the canvas", failure);
      const unsigned long rgb = std::strtoul(w[4].c_str(), nullptr, 16);
      const uint16_t want = uint16_t(((rgb >> 16) & 0xF8) << 8 | ((rgb >> 8) & 0xFC) << 3 | (rgb & 0xFF) >> 3);
      const uint16_t got = canvas.pixels[size_t(y) * size_t(canvas.width) + size_t(x)];
      if (got != want) {
        char b[64];
        std::snprintf(b, sizeof b, "the pixel is 0x%04x, not 0x%04x", unsigned(got), unsigned(want));
        return fail(line, b, failure);
      }
      return true;
    }
    return fail(line, "unknown verb " + verb, failure);
  }
};

Scenario::Scenario() : impl_(new Impl) {}
Scenario::~Scenario() { finish(0); }

bool Scenario::parse(const std::string& text, std::string* error) {
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  int channel = 5;
  while (std::getline(in, raw)) {
    ++number;
    Line line;
    line.number = number;
    std::string why;
    if (!splitWords(raw, &line.words, &why)) {
      *error = "line " + std::to_string(number) + ": " + why;
      return false;
    }
    if (line.words.empty()) continue;
    if (line.words[0] == "channel") {
      if (line.words.size() != 2 || (line.words[1] != "5" && line.words[1] != "7")) {
        *error = "line " + std::to_string(number) + ": channel 5 or 7";
        return false;
      }
      channel = std::atoi(line.words[1].c_str());
      continue;
    }
    line.channel = channel;
    impl_->lines.push_back(std::move(line));
  }
  return true;
}

bool Scenario::run(const std::vector<Connection*>& connections, const ScenarioOptions& options) {
  impl_->options = options;
  impl_->pages.configure(options.process, options.run_folder);
  for (Connection* c : connections) {
    auto s = std::make_unique<Impl::Session>();
    s->connection = c;
    s->channel = c->channel();
    impl_->sessions.push_back(std::move(s));
  }
  // The standing rules the scenario opens with are in place before anything
  // is read: the host may send as soon as its connect returned, and a
  // message read before its rule would go unanswered.
  size_t first = 0;
  for (; first < impl_->lines.size() && impl_->lines[first].words[0] == "on"; ++first)
    if (!impl_->runLine(impl_->lines[first], &failure_)) return false;
  for (auto& s : impl_->sessions) {
    Impl::Session* raw = s.get();
    raw->reader = std::thread([this, raw] { impl_->readerLoop(*raw); });
  }
  for (size_t i = first; i < impl_->lines.size(); ++i)
    if (!impl_->runLine(impl_->lines[i], &failure_)) return false;
  return true;
}

void Scenario::finish(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  for (auto& s : impl_->sessions) {
    std::unique_lock<std::mutex> g(s->lock);
    s->changed.wait_until(g, end, [&] { return s->closed; });
  }
  std::vector<std::thread> deliveries;
  {
    std::lock_guard<std::mutex> g(impl_->streams.lock);
    deliveries.swap(impl_->streams.deliveries);
  }
  for (std::thread& t : deliveries) t.join();
  for (auto& s : impl_->sessions) {
    s->stop = true;
    if (s->reader.joinable()) s->reader.join();
  }
  impl_->sessions.clear();
}

const char* demoScenario() {
  return "request RequestLocalStoragePathHandler name=\"demo page\"\n"
         "request RequestAppCachePathHandler name=\"demo page\"\n"
         "request RequestDatabasePathHandler name=\"demo page\"\n"
         "send browserCmdSetOnlineStatusHandler online=1\n"
         "send playerCmdUpdateDeviceInfoHandler + str16:\"model\" str16:\"demo handset\" str16:null\n"
         // The site answers the page's loads; every dirty rectangle saves
         // the canvas; the page's question is answered yes.
         "serve\n"
         "canvas-png page.png\n"
         "on jvmMessage0xa05 answer jvmReturn0xa05Handler waitableHandle=$waitableHandle answer=1\n"
         // The managed-code side of geolocation: its tracker for the page's.
         "on jvmCreateGeoTracker answer geoCmdTrackerCreatedHandler trackerHandle=$trackerHandle peerTrackerId=1\n"
         "request playerCmdCreateHandler peerPageId=1 name=\"news\" width=480 height=360\n"
         "reply playerId=?player\n"
         "send playerCmdUpdateSettingsHandler playerId=$player + i32:1 u8:1 u8:1 i32:4 u8:2 i32:16 i32:200 u8:1 u8:1 "
         "i32:0\n"
         "send playerCmdOnDisplayHandler playerId=$player\n"
         "send playerCmdLoadHandler playerId=$player url=\"http://demo.site/news.html\" text=null flag=0\n"
         "expect jvmMessage0x20c peerPageId=1 within 20000\n"
         "expect jvmMessage0xa05 peerPageId=1 text=\"Show the headlines?\" within 20000\n"
         "expect jvmMessage0x300 peerPageId=1 text=\"demo handset\" within 20000\n"
         "expect jvmMessage0x20c peerPageId=1 within 20000\n"
         // The boxes, the logo's quarters, the badge and the yes bar.
         "canvas-pixel 1 100 20 1840a0\n"
         "canvas-pixel 1 100 120 c82828\n"
         "canvas-pixel 1 300 120 28a048\n"
         "canvas-pixel 1 20 220 ff0000\n"
         "canvas-pixel 1 70 270 000000\n"
         "canvas-pixel 1 200 320 fac800\n"
         // The card from the screen surface, on the shared timer's firing.
         "expect jvmMessage0x20c peerPageId=1 within 20000\n"
         "canvas-pixel 1 185 225 0060c8\n"
         "canvas-pixel 1 240 250 ffffff\n"
         "canvas-pixel 1 295 275 0060c8\n"
         // The page asks where the handset is: two positions, then its end.
         "expect jvmCreateGeoTracker peerPageId=1 trackerHandle=?tracker within 20000\n"
         "send geoCmdLocationHandler trackerHandle=$tracker a=60.17 b=24.94 c=15 d=12 e=0 f=0\n"
         "send geoCmdLocationHandler trackerHandle=$tracker a=60.18 b=24.95 c=10 d=12 e=90 f=1.5\n"
         "expect jvmDestroyGeoTracker peerPageId=1 peerTrackerId=1 within 20000\n"
         "send playerCmdDisposeHandler playerId=$player\n";
}

}  // namespace sim::peer
