// The simple and the pooled file systems of the data sources.
#include <cstring>

#include "vornbase/port.h"
#include "vornbase/data.h"

namespace VornBase {

namespace {
// The count includes the terminator, so "abc" takes 4 bytes and the copy ends in zero. The copy
// belongs to the file object that asked for it, whose destructor frees it; nullptr means the
// allocation failed.
char* CopyName(const char* name) {
  const uint32_t n = uint32_t(std::strlen(name)) + 1;
  char* copy = NewArray<char>(n);
  if (copy != nullptr) std::memcpy(copy, name, n);
  return copy;
}
inline void StoreError(int32_t* err, int32_t code) {
  if (err != nullptr) *err = code;
}

// Seeks and reads on an open descriptor. A failed seek or read delivers
// nothing and is a short read; fewer bytes than asked is not an error here
// (the caller compares *bytesRead).
int32_t ReadAt(int32_t fd, int32_t offset, void* buffer, int32_t count, int32_t* bytesRead) {
  if (HostPort::SeekSet(fd, offset) != offset) return KErrShortRead;
  const int32_t n = HostPort::Read(fd, buffer, count);
  // *bytesRead is written only on success, which is why both Read methods zero it before they call
  // here.
  if (n < 0) return KErrShortRead;
  *bytesRead = n;
  return 0;
}
}  // namespace

// ---- simple files ----

MFileSystem::MFile* CSimpleFileSystem::OpenFile(int32_t* err, const char* name, bool keepOpen) {
  StoreError(err, 0);
  if (name == nullptr || *name == 0) {
    StoreError(err, KErrArgument);
    return nullptr;
  }
  CSimpleFile* f = new CSimpleFile;
  if (f == nullptr) {
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  // A file works in one of two modes: it holds a descriptor and no name, or a name and no
  // descriptor. Read and GetSize tell them apart by the sign of iFd. In the name mode a missing
  // file goes unnoticed here and is reported by the first Read or GetSize.
  if (keepOpen) {
    f->iFd = HostPort::OpenForReading(name);
    if (f->iFd < 0) {
      delete f;
      StoreError(err, KErrNotFound);
      return nullptr;
    }
  } else {
    f->iName = CopyName(name);
    if (f->iName == nullptr) {
      delete f;
      StoreError(err, KErrNoMemory);
      return nullptr;
    }
  }
  return f;
}

CSimpleFile::~CSimpleFile() {
  HostPort::Close(iFd);
  VornBase::Free(iName);
}

int32_t CSimpleFile::Read(int32_t offset, void* buffer, int32_t count, int32_t* bytesRead) {
  *bytesRead = 0;
  int32_t fd = iFd;
  // A descriptor opened for this call must be closed by this call, even after a failed read; one
  // held since OpenFile stays open until the destructor.
  const bool own = fd < 0;
  if (own) {
    fd = iName ? HostPort::OpenForReading(iName) : -1;
    if (fd < 0) return KErrNotFound;
  }
  const int32_t r = ReadAt(fd, offset, buffer, count, bytesRead);
  if (own) HostPort::Close(fd);
  return r;
}

int32_t CSimpleFile::GetSize(int32_t* size) {
  int32_t fd = iFd;
  const bool own = fd < 0;
  if (own) {
    fd = iName ? HostPort::OpenForReading(iName) : -1;
    if (fd < 0) return KErrNotFound;
  }
  // Moving the position to the end does no harm to later reads, because ReadAt seeks before each
  // one.
  const int32_t s = HostPort::SeekEnd(fd);
  if (own) HostPort::Close(fd);
  if (s < 0) return KErrShortRead;
  *size = s;
  return 0;
}

// ---- pooled files ----

CPoolFileSystem::CPoolFileSystem() : iCounter(0) {
  // No owner and descriptor -1 together mark a free slot; Acquire tests for both.
  for (TSlot& s : iSlots) s = {nullptr, -1, 0};
}

CPoolFileSystem* CPoolFileSystem::Create(int32_t* err) {
  StoreError(err, 0);
  CPoolFileSystem* pool = new CPoolFileSystem;
  if (pool == nullptr) StoreError(err, KErrNoMemory);
  return pool;
}

CPoolFileSystem::~CPoolFileSystem() {
  for (TSlot& s : iSlots) {
    HostPort::Close(s.iFd);
    s = {nullptr, -1, 0};
  }
  // Every file still open, with a slot or without, forgets the pool: its
  // reads then answer not found instead of reaching freed memory.
  while (iFiles != nullptr) {
    CPoolFile* f = iFiles;
    iFiles = f->iNextFile;
    f->iSlot = -1;
    // With iPool null the file's destructor skips the slot and the list, and frees only its name.
    f->iPool = nullptr;
    f->iPrevFile = f->iNextFile = nullptr;
  }
}

// Only records the name and links the file into the pool's list. No descriptor is opened until
// Acquire, so a missing file shows up at the first Read or GetSize.
MFileSystem::MFile* CPoolFileSystem::Open(int32_t* err, const char* name) {
  StoreError(err, 0);
  if (name == nullptr || *name == 0) {
    StoreError(err, KErrArgument);
    return nullptr;
  }
  CPoolFile* f = new CPoolFile;
  if (f == nullptr) {
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  f->iName = CopyName(name);
  if (f->iName == nullptr) {
    delete f;
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  f->iPool = this;
  // New files go in at the head. The destructor of CPoolFile takes a null iPrevFile to mean the
  // head and then moves iFiles on.
  f->iNextFile = iFiles;
  if (iFiles != nullptr) iFiles->iPrevFile = f;
  iFiles = f;
  return f;
}

// Makes sure the file owns a slot with an open descriptor. Each use takes a new stamp from
// iCounter, so the lowest stamp belongs to the slot unused for longest. A later Acquire for
// another file may take the slot away, so callers fetch the descriptor anew after each call.
int32_t CPoolFileSystem::Acquire(CPoolFile* file) {
  if (file->iSlot >= 0) {
    iSlots[file->iSlot].iStamp = iCounter++;
    return 0;
  }
  int32_t chosen = -1;
  for (int32_t i = 0; i < KSlots && chosen < 0; ++i)
    if (iSlots[i].iOwner == nullptr && iSlots[i].iFd < 0) chosen = i;
  // All slots are taken: evict the lowest stamp. Of the stamps 5, 3 and 9, the slot with 3 goes;
  // on a tie the lower index goes.
  if (chosen < 0) {
    chosen = 0;
    for (int32_t i = 1; i < KSlots; ++i)
      if (iSlots[i].iStamp < iSlots[chosen].iStamp) chosen = i;
    TSlot& victim = iSlots[chosen];
    HostPort::Close(victim.iFd);
    // The evicted file must forget its index, or its next read would use another file's
    // descriptor. It reopens by name when it is used again.
    if (victim.iOwner != nullptr) victim.iOwner->iSlot = -1;
    victim = {nullptr, -1, 0};
  }
  const int32_t fd = HostPort::OpenForReading(file->iName);
  // On failure the chosen slot stays free and the file keeps iSlot at -1, so a later call tries
  // again.
  if (fd < 0) return KErrNotFound;
  iSlots[chosen] = {file, fd, iCounter++};
  file->iSlot = chosen;
  return 0;
}

void CPoolFileSystem::ReleaseSlot(CPoolFile* file) {
  if (file->iSlot < 0) return;
  TSlot& s = iSlots[file->iSlot];
  HostPort::Close(s.iFd);
  s = {nullptr, -1, 0};
  file->iSlot = -1;
}

int32_t CPoolFileSystem::OpenCount() const {
  int32_t n = 0;
  for (const TSlot& s : iSlots) n += s.iFd >= 0;
  return n;
}

CPoolFile::~CPoolFile() {
  // Give up the slot and leave the list while the pool still exists; otherwise the pool would keep
  // pointers to a deleted file.
  if (iPool != nullptr) {
    iPool->ReleaseSlot(this);
    if (iPrevFile != nullptr)
      iPrevFile->iNextFile = iNextFile;
    else
      iPool->iFiles = iNextFile;
    if (iNextFile != nullptr) iNextFile->iPrevFile = iPrevFile;
  }
  VornBase::Free(iName);
}

int32_t CPoolFile::Read(int32_t offset, void* buffer, int32_t count, int32_t* bytesRead) {
  *bytesRead = 0;
  if (iPool == nullptr) return KErrNotFound;
  const int32_t e = iPool->Acquire(this);
  if (e != 0) return e;
  return ReadAt(iPool->iSlots[iSlot].iFd, offset, buffer, count, bytesRead);
}

int32_t CPoolFile::GetSize(int32_t* size) {
  if (iPool == nullptr) return KErrNotFound;
  const int32_t e = iPool->Acquire(this);
  if (e != 0) return e;
  const int32_t s = HostPort::SeekEnd(iPool->iSlots[iSlot].iFd);
  if (s < 0) return KErrShortRead;
  *size = s;
  return 0;
}

}  // namespace VornBase
