// The installed port and the codecs' calls through it.
#include "imagecodec/host.h"

#include <cstdio>

namespace imagecodec::host {
namespace {
// Installed once by the program's start-up, before any codec runs.
HostPort* g_port = nullptr;
}  // namespace

HostPort* Install(HostPort* port) {
  HostPort* previous = g_port;
  g_port = port;
  return previous;
}

HostPort* Installed() { return g_port; }

void* Allocate(size_t size) { return g_port ? g_port->allocate(size) : nullptr; }

void* Reallocate(void* block, size_t size) {
  if (!block) return Allocate(size);
  return g_port ? g_port->reallocate(block, size) : nullptr;
}

void Free(void* block) {
  if (block && g_port) g_port->release(block);
}

void LogPrintf(unsigned level, const char* format, ...) {
  if (!g_port) return;
  va_list ap;
  va_start(ap, format);
  g_port->logv(level, format, ap);
  va_end(ap);
}

void ErrorPrintf(const char* format, ...) {
  if (!g_port) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_port->writeError(text);
}

void ErrorPuts(const char* text) {
  if (g_port && text) g_port->writeError(text);
}

}  // namespace imagecodec::host
