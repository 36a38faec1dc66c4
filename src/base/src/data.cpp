// Data sources, their factories and the big-endian data reader.
#include "vornbase/data.h"

#include <cstring>

#include "vornbase/port.h"

namespace VornBase {

namespace {
// Success leaves *err untouched, so a caller can chain several reads with one err and look at it
// once afterwards. A later failure overwrites an earlier code. A null err means the caller doesn't
// want the code.
inline void StoreError(int32_t* err, int32_t code) {
  if (err != nullptr && code != 0) *err = code;
}
// Used on entry by the factories, so a code left from an earlier call can't be taken for theirs.
// The reader methods don't call it and leave an older code standing.
inline void ClearError(int32_t* err) {
  if (err != nullptr) *err = 0;
}
}  // namespace

// ---- CMemoryData ----

CMemoryData::CMemoryData() : iSize(0), iOwns(0) { iBlocks.Init(int32_t(sizeof(TMemoryBlock)), 0); }

// Wraps the bytes as a single block without copying them. On a null result the data still belongs
// to the caller, even when owns was true, so the callers here that allocated a buffer free it
// themselves.
CMemoryData* CMemoryData::Create(const uint8_t* data, int32_t size, bool owns) {
  if (size < 0) return nullptr;
  CMemoryData* m = new CMemoryData;
  if (m == nullptr) return nullptr;
  if (m->AppendBlock(data, size) != 0) {
    delete m;
    return nullptr;
  }
  // Set only after the append succeeded: the delete above then runs with iOwns at 0 and leaves the
  // caller's bytes alone.
  m->iOwns = owns ? 1 : 0;
  return m;
}

// Ownership covers all blocks together. If Create was told to own its data, blocks added later by
// AppendBlock are freed here too, so they must come from the same allocator and not be shared.
CMemoryData::~CMemoryData() {
  if (iOwns)
    for (int32_t i = 0; i < iBlocks.iCount; ++i)
      VornBase::Free(const_cast<uint8_t*>(iBlocks.Item<TMemoryBlock>(i).iData));
  iBlocks.Reset();
}

// Adds bytes at the end of the data without copying them. Each block starts where the previous one
// ended, so the list is sorted by offset and has no gaps, which GetBlock needs for its search.
int32_t CMemoryData::AppendBlock(const uint8_t* data, int32_t length) {
  if (length < 0) return KErrArgument;
  // Summed in 64 bits because the 32-bit sum could overflow before the comparison. The total must
  // stay within what an int32_t offset can address.
  if (int64_t(iSize) + length > 0x7fffffff) return KErrNoMemory;
  TMemoryBlock block;
  block.iData = data;
  block.iOffset = iSize;
  block.iLength = length;
  const int32_t r = iBlocks.Append(&block);
  if (r != 0) return r;
  // Raised only once the block is in the list, so a failed append leaves size and blocks in
  // agreement.
  iSize += length;
  return 0;
}

// Finds the block holding an offset: directly for one block, by a linear scan for up to seven, by
// bisection above that. The result points into the list itself.
MData::TMemoryBlock* CMemoryData::GetBlock(int32_t* err, int32_t offset) {
  if (offset < 0 || offset >= iSize || iBlocks.iCount == 0) {
    StoreError(err, KErrPosition);
    return nullptr;
  }
  TMemoryBlock* blocks = reinterpret_cast<TMemoryBlock*>(iBlocks.iData);
  const int32_t n = iBlocks.iCount;
  TMemoryBlock* found = nullptr;
  if (n == 1) {
    // No Holds test is needed: a single block starts at 0 and spans iSize, and the offset was
    // checked against that.
    found = blocks;
  } else if (n <= 7) {
    for (int32_t i = 0; i < n && !found; ++i)
      if (blocks[i].Holds(offset)) found = blocks + i;
  } else {
    // The last block that starts at or before the offset.
    int32_t lo = 0, hi = n - 1;
    while (lo < hi) {
      // Rounds up on purpose. With lo = 3 and hi = 4 this gives 4; rounding down would give 3, and
      // lo = mid would then repeat forever.
      const int32_t mid = lo + (hi - lo + 1) / 2;
      if (blocks[mid].iOffset <= offset)
        lo = mid;
      else
        hi = mid - 1;
    }
    // Of several blocks with the same start, the search lands on the last. Empty blocks therefore
    // can't hide the one with the bytes: they share its start but come before it.
    if (blocks[lo].Holds(offset)) found = blocks + lo;
  }
  if (found == nullptr) StoreError(err, KErrPosition);
  return found;
}

// ---- TOneBlockData ----

void TOneBlockData::Set(const uint8_t* data, int32_t length) {
  iBlock.iData = data;
  iBlock.iOffset = 0;
  // A negative length becomes an empty block, for which GetBlock rejects every offset.
  iBlock.iLength = length < 0 ? 0 : length;
}

// Hands out the member block itself, so the pointer is good only as long as this object lives.
MData::TMemoryBlock* TOneBlockData::GetBlock(int32_t* err, int32_t offset) {
  if (offset < 0 || offset >= iBlock.iLength) {
    StoreError(err, KErrPosition);
    return nullptr;
  }
  return &iBlock;
}

// ---- CFileData ----

CCachedMemoryBlock::~CCachedMemoryBlock() { VornBase::Free(iBuffer); }

// The key is a file offset, not a block start: any offset inside the block counts as a hit. It is
// copied out with memcpy, so the key needs no alignment.
int32_t CCachedMemoryBlock::Matches(const void* key) const {
  int32_t offset;
  std::memcpy(&offset, key, 4);
  return Holds(offset) ? 1 : 0;
}

CFileData::CFileData(int32_t budget) : iFile(nullptr), iSize(0) { iCache.Init(budget, 0, true); }

CFileData::~CFileData() {
  iCache.Destroy();
  delete iFile;
}

// Opens the file and records its size once; later range checks rely on that stored size. keepOpen
// matters only when no file system is passed, since it goes to the local CSimpleFileSystem.
CFileData* CFileData::Create(int32_t* err, const char* name, int32_t budget, bool keepOpen,
                             MFileSystem* fileSystem) {
  ClearError(err);
  int32_t e = 0;
  if (name == nullptr || *name == 0) {
    StoreError(err, KErrArgument);
    return nullptr;
  }
  CFileData* d = new CFileData(budget);
  if (d == nullptr) {
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  if (fileSystem != nullptr) {
    d->iFile = fileSystem->Open(&e, name);
  } else {
    CSimpleFileSystem local(keepOpen);
    d->iFile = local.Open(&e, name);
  }
  // An open that returns no file but reports no error is turned into one, otherwise the next line
  // would call GetSize through a null pointer.
  if (d->iFile == nullptr && e == 0) e = KErrNotFound;
  if (e == 0) e = d->iFile->GetSize(&d->iSize);
  if (e == 0 && d->iSize < 0) e = KErrShortRead;
  if (e != 0) {
    // The destructor also deletes the file, if one was opened, so no separate cleanup is needed
    // here.
    delete d;
    StoreError(err, e);
    return nullptr;
  }
  return d;
}

CFileData* CFileData::CreateFromName(int32_t* err, const TString& name, int32_t budget,
                                     bool keepOpen, MFileSystem* fileSystem) {
  ClearError(err);
  char* utf8 = name.ToUtf8();
  if (utf8 == nullptr) {
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  CFileData* d = Create(err, utf8, budget, keepOpen, fileSystem);
  // Freed whether or not Create succeeded; the name is needed only during the call.
  VornBase::Free(utf8);
  return d;
}

// Serves the offset from the cache or reads the block around it from the file. Each successful
// call adds one lock to the block, which the caller gives back through ReleaseBlock.
MData::TMemoryBlock* CFileData::GetBlock(int32_t* err, int32_t offset) {
  if (iFile == nullptr) {
    StoreError(err, KErrNotSupported);
    return nullptr;
  }
  if (offset < 0 || offset >= iSize) {
    StoreError(err, KErrPosition);
    return nullptr;
  }
  CCachedMemoryBlock* block = static_cast<CCachedMemoryBlock*>(iCache.Find(&offset));
  if (block == nullptr) {
    block = new CCachedMemoryBlock;
    uint8_t* buffer = block ? NewArray<uint8_t>(KBlockSize) : nullptr;
    if (buffer == nullptr) {
      delete block;
      StoreError(err, KErrNoMemory);
      return nullptr;
    }
    block->iBuffer = buffer;
    block->iCapacity = KBlockSize;
    block->iData = buffer;
    // Rounds down to a block start, which works only while KBlockSize is a power of two. Were it
    // 4096, offset 5000 would give 4096.
    block->iOffset = offset & ~(KBlockSize - 1);
    // The last block of the file is cut to what remains, so Holds rejects offsets past the end of
    // the file.
    block->iLength = iSize - block->iOffset < KBlockSize ? iSize - block->iOffset : KBlockSize;
    int32_t got = 0;
    const int32_t e = iFile->Read(block->iOffset, buffer, block->iLength, &got);
    if (e != 0) {
      // Nothing trustworthy arrived: the block is not cached.
      delete block;
      StoreError(err, e);
      return nullptr;
    }
    const bool shortRead = got < block->iLength;
    // A short read keeps only the bytes that arrived, so that no later hit
    // can hand out bytes the file never delivered.
    if (shortRead) block->iLength = got < 0 ? 0 : got;
    if (iCache.Insert(block) != 0) {
      delete block;
      StoreError(err, KErrNoMemory);
      return nullptr;
    }
    // Leaves before the lock is taken, so the caller has nothing to release. The shortened block
    // stays in the cache.
    if (shortRead || !block->Holds(offset)) {
      StoreError(err, KErrShortRead);
      return nullptr;
    }
  }
  ++block->iLocks;
  return block;
}

// Drops one lock taken by GetBlock. Looking up the block's own start usually finds it; the pointer
// comparison confirms that it's the very block handed out.
void CFileData::ReleaseBlock(TMemoryBlock* released) {
  if (released == nullptr) return;
  int32_t offset = released->iOffset;
  CCachedMemoryBlock* block = static_cast<CCachedMemoryBlock*>(iCache.Find(&offset));
  if (block == nullptr || static_cast<TMemoryBlock*>(block) != released) {
    // Another cached block covers the same offset: look for this one.
    block = nullptr;
    // Blocks can overlap after a short read: an offset beyond the bytes that arrived misses the
    // shortened block, and GetBlock then loads a second one with the same start. Searching by
    // pointer keeps the lock counts of the two apart.
    for (int32_t i = 0; i < iCache.Count(); ++i) {
      CCachedMemoryBlock* b = static_cast<CCachedMemoryBlock*>(iCache.EntryAt(i));
      if (static_cast<TMemoryBlock*>(b) == released) {
        block = b;
        break;
      }
    }
  }
  // The count stops at zero, so an extra release doesn't drive it negative.
  if (block != nullptr && block->iLocks > 0) --block->iLocks;
}

// ---- factories ----

CMemoryData* CreateMemoryData(int32_t* err, const uint8_t* data, int32_t size, bool copy) {
  ClearError(err);
  if (data == nullptr) {
    StoreError(err, KErrNullData);
    return nullptr;
  }
  if (size < 0) {
    StoreError(err, KErrArgument);
    return nullptr;
  }
  if (!copy) {
    CMemoryData* m = CMemoryData::Create(data, size, false);
    if (m == nullptr) StoreError(err, KErrNoMemory);
    return m;
  }
  uint8_t* buffer = NewArray<uint8_t>(uint32_t(size));
  if (buffer == nullptr) {
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  std::memcpy(buffer, data, size_t(size));
  CMemoryData* m = CMemoryData::Create(buffer, size, true);
  if (m == nullptr) {
    VornBase::Free(buffer);
    StoreError(err, KErrNoMemory);
  }
  return m;
}

CMemoryData* NewMemoryData(int32_t* err, const uint8_t* data, int32_t size, bool copy) {
  return CreateMemoryData(err, data, size, copy);
}

// Collects the whole source in one growing buffer, which becomes a single owned block. A source
// that ends at once gives a valid object of size 0, not an error.
CMemoryData* CreateMemoryDataFromStream(int32_t* err, MChunkSource* source) {
  ClearError(err);
  if (source == nullptr) {
    StoreError(err, KErrArgument);
    return nullptr;
  }
  constexpr int32_t KStep = 32768;
  int32_t capacity = KStep, used = 0;
  uint8_t* buffer = NewArray<uint8_t>(uint32_t(capacity));
  if (buffer == nullptr) {
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  auto grow = [&]() -> bool {
    // Geometric growth keeps large sources linear in time.
    const int64_t wanted = int64_t(capacity) + (capacity > KStep ? capacity : KStep);
    // Checked in 64 bits before the value is narrowed for the allocation. On failure the old
    // buffer is still intact, and the code that called grow frees it.
    if (wanted > int64_t(KMaxAllocBytes)) return false;
    uint8_t* fresh = NewArray<uint8_t>(uint32_t(wanted));
    if (fresh == nullptr) return false;
    std::memcpy(fresh, buffer, size_t(used));
    VornBase::Free(buffer);
    buffer = fresh;
    capacity = int32_t(wanted);
    return true;
  };
  for (;;) {
    // Growing before the request keeps the asked size above zero. A full buffer would otherwise
    // ask for 0 bytes, and an empty answer would look like the end of the source.
    if (used == capacity && !grow()) {
      VornBase::Free(buffer);
      StoreError(err, KErrNoMemory);
      return nullptr;
    }
    const uint8_t* p = nullptr;
    int32_t length = 0;
    const int32_t r = source->NextChunk(&p, capacity - used, &length);
    // KErrEnd is the normal end and keeps what was read; any other code discards it all. A null or
    // empty chunk also counts as the end.
    if (r == KErrEnd) break;
    if (r != 0) {
      VornBase::Free(buffer);
      StoreError(err, r);
      return nullptr;
    }
    if (p == nullptr || length <= 0) break;
    // A chunk longer than asked is kept whole: the rest follows after
    // growing.
    while (length > 0) {
      if (used == capacity && !grow()) {
        VornBase::Free(buffer);
        StoreError(err, KErrNoMemory);
        return nullptr;
      }
      // Fills the free space first. With 30000 of 32768 bytes used and a chunk of 5000, 2768 go
      // in, the buffer grows to 65536, and the next pass copies the other 2232.
      const int32_t n = length < capacity - used ? length : capacity - used;
      std::memcpy(buffer + used, p, size_t(n));
      used += n;
      p += n;
      length -= n;
    }
  }
  CMemoryData* m = CMemoryData::Create(buffer, used, true);
  if (m == nullptr) {
    VornBase::Free(buffer);
    StoreError(err, KErrNoMemory);
  }
  return m;
}

CMemoryData* NewMemoryDataFromStream(int32_t* err, MChunkSource* source) {
  return CreateMemoryDataFromStream(err, source);
}

// Learns the size by seeking to the end, then returns to the start and reads everything in one
// call. The descriptor is closed on every path once it has been opened.
CMemoryData* CreateMemoryDataFromFile(int32_t* err, const char* path) {
  ClearError(err);
  const int32_t fd = HostPort::OpenForReading(path);
  if (fd < 0) {
    StoreError(err, KErrNotFound);
    return nullptr;
  }
  const int32_t size = HostPort::SeekEnd(fd);
  if (size < 0 || HostPort::SeekSet(fd, 0) != 0) {
    HostPort::Close(fd);
    StoreError(err, KErrShortRead);
    return nullptr;
  }
  uint8_t* buffer = NewArray<uint8_t>(uint32_t(size));
  if (buffer == nullptr) {
    HostPort::Close(fd);
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  const int32_t got = HostPort::Read(fd, buffer, size);
  HostPort::Close(fd);
  // Only a complete read counts; a partial one is dropped, not returned as a smaller object.
  if (got != size) {
    VornBase::Free(buffer);
    StoreError(err, KErrShortRead);
    return nullptr;
  }
  CMemoryData* m = CMemoryData::Create(buffer, size, true);
  if (m == nullptr) {
    VornBase::Free(buffer);
    StoreError(err, KErrNoMemory);
  }
  return m;
}

CMemoryData* NewMemoryDataFromFile(int32_t* err, const char* path) {
  return CreateMemoryDataFromFile(err, path);
}

CMemoryData* CreateMemoryDataFromFileName(int32_t* err, const TString& name) {
  ClearError(err);
  char* utf8 = name.ToUtf8();
  if (utf8 == nullptr) {
    StoreError(err, KErrNoMemory);
    return nullptr;
  }
  CMemoryData* m = CreateMemoryDataFromFile(err, utf8);
  VornBase::Free(utf8);
  return m;
}

// The kind decides how iA is read, so a descriptor whose kind and pointer type disagree is cast
// wrongly without notice. Cases that break out, and unknown kinds, end as KErrArgument.
MData* CreateData(int32_t* err, const TDataDescriptor& d) {
  ClearError(err);
  switch (d.iKind) {
    case 0: {
      const TString* name = static_cast<const TString*>(d.iA);
      if (name == nullptr) break;
      return CFileData::CreateFromName(err, *name, 5000, true, nullptr);
    }
    case 1:
      return CreateMemoryData(err, static_cast<const uint8_t*>(d.iA), int32_t(d.iB), d.iC != 0);
    case 2:
      return CreateMemoryDataFromStream(err, static_cast<MChunkSource*>(d.iA));
    case 3: {
      if (d.iA == nullptr) break;
      CForwardedData* f = new CForwardedData(static_cast<MData*>(d.iA));
      if (f == nullptr) StoreError(err, KErrNoMemory);
      return f;
    }
    case 4:
      if (d.iA == nullptr) break;
      // Returns the caller's own object, not a new one. Deleting the result deletes what the
      // descriptor points to.
      return static_cast<MData*>(d.iA);
    default:
      break;
  }
  StoreError(err, KErrArgument);
  return nullptr;
}

// The record is emptied first and filled only when both open and size query succeed, so after an
// error it holds no file. After success the open file is left to the holder of the record.
int32_t OpenFileWithSize(TFileWithSize* record, const char* name, MFileSystem* fileSystem) {
  record->iFile = nullptr;
  record->iSize = 0;
  int32_t e = 0;
  MFileSystem::MFile* file;
  if (fileSystem != nullptr) {
    file = fileSystem->Open(&e, name);
  } else {
    CSimpleFileSystem local(true);
    file = local.Open(&e, name);
  }
  if (file == nullptr) return e != 0 ? e : KErrNotFound;
  int32_t size = 0;
  e = file->GetSize(&size);
  if (e != 0) {
    delete file;
    return e;
  }
  record->iFile = file;
  record->iSize = size;
  return 0;
}

// Gathers exactly count bytes over as many chunks as needed. A null destination skips them
// instead. If the source ends early the result is KErrEnd, and the bytes already taken remain in
// destination.
int32_t ReadChunks(MChunkSource* source, uint8_t* destination, int32_t count, int32_t* total) {
  while (count > 0) {
    const uint8_t* p = nullptr;
    int32_t length = 0;
    const int32_t r = source->NextChunk(&p, count, &length);
    if (r != 0) return r;
    if (p == nullptr || length <= 0) return KErrEnd;
    // Limits the copy to what is still wanted, since a source may return a longer chunk than asked
    // and would otherwise overrun the destination.
    const int32_t n = length < count ? length : count;
    if (destination != nullptr) {
      std::memcpy(destination, p, size_t(n));
      destination += n;
    }
    // Adds to the caller's value without resetting it, so it must be initialised beforehand. It's
    // updated per chunk and so is right after a failure too.
    if (total != nullptr) *total += n;
    count -= n;
  }
  return 0;
}

// ---- TDataReader ----

TDataReader::TDataReader(MData* data)
    : iPosition(0), iSize(data ? data->Size() : 0), iData(data), iCurrent(nullptr), iEncoding(E8Bit),
      iDirectRead(data && data->PrefersRead() ? 1 : 0) {
  // A null source falls back to the reader's own block, so iData is never null. With iSize at 0,
  // reads of one byte or more then fail as position errors.
  if (iData == nullptr) iData = &iOneBlock;
}

TDataReader::TDataReader(const uint8_t* data, int32_t length)
    : iPosition(0), iSize(0), iData(&iOneBlock), iCurrent(nullptr), iOneBlock(data, length),
      iEncoding(E8Bit), iDirectRead(0) {
  iSize = iOneBlock.Size();
}

// The copy starts without a current block: the original holds that block and releases it once, and
// the copy fetches its own when it first reads.
TDataReader::TDataReader(const TDataReader& o)
    : iPosition(o.iPosition), iSize(o.iSize), iData(o.iData), iCurrent(nullptr), iOneBlock(o.iOneBlock),
      iEncoding(o.iEncoding), iDirectRead(o.iDirectRead) {
  // A reader over its own block must point to its own copy of it; keeping the old pointer would
  // tie it to the other reader's lifetime.
  if (o.iData == &o.iOneBlock) iData = &iOneBlock;
}

TDataReader& TDataReader::operator=(const TDataReader& o) {
  if (this == &o) return *this;
  // Must come before iData changes, because the block has to go back to the source that handed it
  // out.
  ReleaseCurrent();
  iPosition = o.iPosition;
  iSize = o.iSize;
  iOneBlock.iBlock = o.iOneBlock.iBlock;
  iData = o.iData == &o.iOneBlock ? &iOneBlock : o.iData;
  iEncoding = o.iEncoding;
  iDirectRead = o.iDirectRead;
  return *this;
}

TDataReader::~TDataReader() { ReleaseCurrent(); }

void TDataReader::ReleaseCurrent() {
  if (iCurrent != nullptr) {
    iData->ReleaseBlock(iCurrent);
    iCurrent = nullptr;
  }
}

// Makes iCurrent the block that holds the offset. The old block is released before the new one is
// fetched, so a reader holds at most one; after a failed fetch it holds none.
int32_t TDataReader::MakeCurrent(int32_t offset) {
  if (iCurrent != nullptr && iCurrent->Holds(offset)) return 0;
  if (offset < 0 || offset >= iSize) return KErrPosition;
  ReleaseCurrent();
  int32_t e = 0;
  MData::TMemoryBlock* b = iData->GetBlock(&e, offset);
  if (b == nullptr) return e != 0 ? e : KErrNotSupported;  // a source without blocks
  // Read computes its copy length and address from this block. One that didn't cover the offset
  // would give a length of zero or less, or an address outside the data.
  if (!b->Holds(offset) || b->iData == nullptr) {
    iData->ReleaseBlock(b);
    return KErrPosition;
  }
  iCurrent = b;
  return 0;
}

// Copies count bytes across as many blocks as needed and advances only if all arrived. On failure
// the buffer may be partly filled.
int32_t TDataReader::Read(int32_t count, void* buffer) {
  // Counts are checked against what is left before anything is copied:
  // negative or oversized counts (from font data) are position errors.
  if (count < 0 || count > iSize - iPosition) return KErrPosition;
  if (count == 0) return 0;
  if (iDirectRead) {
    const int32_t r = iData->Read(iPosition, count, buffer);
    if (r == 0) iPosition += count;
    return r;
  }
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t at = iPosition + done;
    const int32_t e = MakeCurrent(at);
    if (e != 0) return e;  // the position stays where the read began
    // Bytes left in this block from the read point. For a block at offset 100 with length 50,
    // reading at 140 leaves 50 - 40 = 10; the rest comes from the next block.
    const int32_t inBlock = iCurrent->iLength - (at - iCurrent->iOffset);
    const int32_t n = inBlock < count - done ? inBlock : count - done;
    std::memcpy(out + done, iCurrent->iData + (at - iCurrent->iOffset), size_t(n));
    done += n;
  }
  iPosition += count;
  return 0;
}

// Takes the byte straight from the current block when it can, and otherwise goes through Read,
// which loads the block. Failure returns 0, which is also a valid byte, so only err tells them
// apart.
uint32_t TDataReader::ReadU8(int32_t* err) {
  if (iCurrent != nullptr && iPosition < iSize && iCurrent->Holds(iPosition))
    return iCurrent->iData[iPosition++ - iCurrent->iOffset];
  uint8_t b;
  const int32_t e = Read(1, &b);
  if (e != 0) {
    StoreError(err, e);
    return 0;
  }
  return b;
}

// The first byte is the high one: 0x12 0x34 gives 0x1234. Because the bytes are fetched in one
// Read, a failure leaves the position before the value, not in its middle.
uint32_t TDataReader::ReadU16(int32_t* err) {
  uint8_t b[2];
  const int32_t e = Read(2, b);
  if (e != 0) {
    StoreError(err, e);
    return 0;
  }
  return uint32_t(b[0]) << 8 | b[1];
}

uint32_t TDataReader::ReadU24(int32_t* err) {
  uint8_t b[3];
  const int32_t e = Read(3, b);
  if (e != 0) {
    StoreError(err, e);
    return 0;
  }
  return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
}

uint32_t TDataReader::ReadU32(int32_t* err) {
  uint8_t b[4];
  const int32_t e = Read(4, b);
  if (e != 0) {
    StoreError(err, e);
    return 0;
  }
  // The casts matter: a byte promotes to signed int, and shifting 0x80 or more left by 24 would
  // reach its sign bit.
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The position just past the last byte is allowed, so a caller can stand at the end; reading there
// fails. Keeping iPosition within 0 to iSize is what makes the subtraction in Read valid.
int32_t TDataReader::Seek(int32_t* err, int32_t position) {
  if (position < 0 || position > iSize) {
    StoreError(err, KErrPosition);
    return KErrPosition;
  }
  iPosition = position;
  return 0;
}

// Decodes one character from up to four bytes of lookahead, then advances by what the decoder
// used. On failure the error code itself is returned, so err is needed to tell it from a
// character.
int32_t TDataReader::ReadUtf8Char(int32_t* err) {
  if (iPosition >= iSize) {
    StoreError(err, KErrPosition);
    return KErrPosition;
  }
  const int32_t available = iSize - iPosition < 4 ? iSize - iPosition : 4;
  uint8_t local[4];
  const uint8_t* bytes = PeekPointer(available);
  // The bytes aren't all in the current block, or none is loaded. They are copied to the local
  // array and the position put back, as the length of the character isn't known yet.
  if (bytes == nullptr) {
    const int32_t saved = iPosition;
    const int32_t e = Read(available, local);
    if (e != 0) {
      StoreError(err, e);
      return e;
    }
    iPosition = saved;
    bytes = local;
  }
  const uint8_t* p = bytes;
  int32_t c = 0;
  const int32_t r = DecodeUtf8(&p, bytes + available, &c);
  // A malformed sequence yields 0xFFFF without setting err, so decoding can go on after it.
  if (r != 0) c = 0xFFFF;
  int32_t used = int32_t(p - bytes);
  // At least one byte is consumed, otherwise a loop over bad input would stay on the same byte
  // forever.
  if (used < 1) used = 1;
  iPosition += used;
  return c;
}

// Both UTF-16 cases return one 16-bit unit; surrogate pairs aren't joined, so such a character
// takes two calls.
int32_t TDataReader::ReadChar(int32_t* err) {
  switch (iEncoding) {
    case E8Bit:
      return int32_t(ReadU8(err));
    case EUtf16BE:
      return int32_t(ReadU16(err));
    case EUtf16LE: {
      uint8_t b[2];
      const int32_t e = Read(2, b);
      if (e != 0) {
        StoreError(err, e);
        return 0;
      }
      return int32_t(uint32_t(b[1]) << 8 | b[0]);
    }
    case EUtf8:
      return ReadUtf8Char(err);
    default:
      StoreError(err, KErrArgument);
      return 0;
  }
}

// Stops at the first character that isn't a space, tab, CR or LF and returns it without consuming
// it. White space already passed stays skipped, even when a later character fails to read.
int32_t TDataReader::SkipWhiteSpace(int32_t* err) {
  for (;;) {
    if (iPosition >= iSize) return iPosition;
    const int32_t saved = iPosition;
    // A local code is used because err may be null or still carry an older error, and neither
    // would tell whether this read failed.
    int32_t e = 0;
    const int32_t c = ReadChar(&e);
    if (e != 0) {
      StoreError(err, e);
      iPosition = saved;
      return 0;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    iPosition = saved;
    return c;
  }
}

// Compares like memcmp: 0 means equal, other values give the order of the first difference. The
// position is restored on every path. An error is also nonzero, so err separates it from a
// mismatch.
int32_t TDataReader::Matches(int32_t* err, const void* bytes, int32_t count) {
  if (count < 0 || count > iSize - iPosition) {
    StoreError(err, KErrPosition);
    return KErrPosition;
  }
  const int32_t saved = iPosition;
  const uint8_t* want = static_cast<const uint8_t*>(bytes);
  int32_t result = 0;
  uint8_t chunk[64];
  for (int32_t done = 0; done < count && result == 0;) {
    // Works in pieces of 64 to keep the buffer on the stack: 100 bytes are compared as 64 and then
    // 36, and the second piece is skipped if the first differs.
    const int32_t n = count - done < 64 ? count - done : 64;
    const int32_t e = Read(n, chunk);
    if (e != 0) {
      iPosition = saved;
      StoreError(err, e);
      return e;
    }
    result = std::memcmp(chunk, want + done, size_t(n));
    done += n;
  }
  iPosition = saved;
  return result;
}

// Gives direct access to count bytes at the position only if all of them lie in the block already
// held. It loads nothing, so null means "use Read", not an error. The pointer is good until the
// reader changes or releases its block.
const uint8_t* TDataReader::PeekPointer(int32_t count) const {
  if (iCurrent == nullptr || count < 0 || iPosition >= iSize) return nullptr;
  if (!iCurrent->Holds(iPosition)) return nullptr;
  if (count > iCurrent->iLength - (iPosition - iCurrent->iOffset)) return nullptr;
  return iCurrent->iData + (iPosition - iCurrent->iOffset);
}

// Lends out the reader's current block without moving the position. The reader still releases it,
// so the caller must not, and a later read in another block ends the loan.
const MData::TMemoryBlock* TDataReader::BlockAt(int32_t* err, int32_t offset) {
  const int32_t e = MakeCurrent(offset);
  if (e != 0) {
    StoreError(err, e);
    return nullptr;
  }
  return iCurrent;
}

}  // namespace VornBase
