// FreeType's memory over the engine allocator, and its error codes.
#include "vornfreetype/freetype.h"
#include FT_ERRORS_H
#include <cstring>


#include "vornbase/alloc.h"
#include "vornbase/error.h"
#include "vornrender/errors.h"

namespace VornRender {

// Lets FreeType allocate through the engine's allocator and turns its error codes into the
// engine's, with KErrBadArgument for those not listed. NewFreeTypeMemory keeps the allocator in
// the record, so blocks go back to the one they came from. The record must outlive the library
// that uses it.
int32_t MapFreeTypeError(FT_Error error) {
  switch (error) {
    case 0:
      return 0;
    case FT_Err_Unknown_File_Format:
      return KErrOtherFormat;
    case FT_Err_Invalid_File_Format:
      return KErrMalformed;
    case FT_Err_Out_Of_Memory:
      return KErrNoMemory;
    default:
      return KErrBadArgument;
  }
}

namespace {

VornBase::MAllocator* AllocatorOf(FT_Memory memory) {
  return static_cast<VornBase::MAllocator*>(memory->user);
}

void* Alloc(FT_Memory memory, long size) {
  return size > 0 ? AllocatorOf(memory)->Alloc(uint32_t(size)) : nullptr;
}

void Free(FT_Memory memory, void* block) {
  if (block) AllocatorOf(memory)->Free(block);
}

void* Realloc(FT_Memory memory, long current, long wanted, void* block) {
  // A block that shrinks stays as it is, which saves a copy.
  if (wanted <= current) return block;
  void* fresh = Alloc(memory, wanted);
  if (!fresh) return nullptr;  // the old block stays
  // Only the old bytes are copied; they fit, since wanted exceeds current here.
  if (block && current > 0) std::memcpy(fresh, block, size_t(current));
  Free(memory, block);
  return fresh;
}

}  // namespace

FT_Memory NewFreeTypeMemory() {
  VornBase::MAllocator* allocator = VornBase::GetAllocator();
  if (!allocator)
    VornBase::AssertFailed(VornBase::KAssertCode, VornBase::KAssertFile,
                           VornBase::KAssertLineNoAllocator);
  void* p = allocator->Alloc(sizeof(FT_MemoryRec_));
  if (!p) return nullptr;
  FT_Memory memory = static_cast<FT_Memory>(p);
  memory->user = allocator;
  memory->alloc = &Alloc;
  memory->free = &Free;
  memory->realloc = &Realloc;
  return memory;
}

void DoneFreeTypeMemory(FT_Memory memory) {
  // The record came from the same allocator, so it is released through its own callback.
  if (memory) memory->free(memory, memory);
}

}  // namespace VornRender
