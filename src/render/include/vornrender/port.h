// The rendering library's contact with the program it runs in: the base
// library's port (vornbase/port.h), which the program installs at start-up.
// Memory, file reading and the log reach the process through it and through
// nothing else:
// - memory: engine objects derive from VornBase::Root and buffers come from
//   VornBase::Alloc / NewArray (the current engine allocator, whose default
//   heap draws on the port); a library that takes an allocator of its own
//   (FreeType's FT_Memory) is given one over VornBase::Alloc / Free;
// - files: data sources and file systems of vornbase/data.h, or
//   VornRender::HostPort::OpenForReading / SeekSet / SeekEnd / Read / Close;
// - log: VornRender::HostPort::Log (level, printf-style format), e.g.
//   HostPort::Log(0, "BenchmarkTextDrawing: error %d when drawing text", err).
// The library's tests run on the C-library port of src/base/tests
// (std_port.h): link the object library src_base_std_port.
#pragma once

#include "vornbase/port.h"

namespace VornRender {

using VornBase::MHostPort;
namespace HostPort = VornBase::HostPort;

}  // namespace VornRender
