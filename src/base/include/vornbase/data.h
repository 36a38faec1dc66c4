// Random-access data sources, file systems and the big-endian data reader
// through which every font format is parsed.
// Used by the font registry and every font format of the rendering library.
#pragma once

#include <cstdint>

#include "vornbase/alloc.h"
#include "vornbase/array.h"
#include "vornbase/cache.h"
#include "vornbase/strings.h"

namespace VornBase {

// ---- data sources ----

class MData {
 public:
  // A contiguous piece of a source: its bytes, the offset of its first byte
  // in the source, its length.
  struct TMemoryBlock : public Root {
    const uint8_t* iData;
    int32_t iOffset;
    int32_t iLength;
    bool Holds(int32_t offset) const { return offset >= iOffset && offset - iOffset < iLength; }
  };

  virtual ~MData() = default;
  virtual int32_t Size() const = 0;
  // The block holding the byte at offset, or null with an error (20 when
  // the offset is outside [0, size)).
  virtual TMemoryBlock* GetBlock(int32_t* err, int32_t offset) = 0;
  virtual void ReleaseBlock(TMemoryBlock* block) {}
  virtual int32_t Hook5(int32_t, int32_t) { return 0; }
  virtual int32_t Hook6(int32_t) { return 0; }
  virtual int32_t PrefersRead() const { return 0; }
  virtual int32_t Read(int32_t offset, int32_t count, void* buffer) { return KErrNotSupported; }
};
static_assert(sizeof(MData::TMemoryBlock) == 12);

// Base of heap-allocated sources.
class CData : public Root, public MData {};

// Contiguous memory blocks; a block appended later starts where the last
// one ended.
class CMemoryData : public CData {
 public:
  static CMemoryData* Create(const uint8_t* data, int32_t size, bool owns);
  ~CMemoryData() override;
  int32_t AppendBlock(const uint8_t* data, int32_t length);
  int32_t Size() const override { return iSize; }
  TMemoryBlock* GetBlock(int32_t* err, int32_t offset) override;

  TArray iBlocks;  // of TMemoryBlock, element size 12
  int32_t iSize;
  uint8_t iOwns;   // the blocks' bytes were allocated with the engine allocator

 private:
  CMemoryData();
};

// One block at offset 0, for sources embedded in other objects.
class TOneBlockData : public Root, public MData {
 public:
  TOneBlockData() { Set(nullptr, 0); }
  TOneBlockData(const uint8_t* data, int32_t length) { Set(data, length); }
  void Set(const uint8_t* data, int32_t length);
  int32_t Size() const override { return iBlock.iLength; }
  TMemoryBlock* GetBlock(int32_t* err, int32_t offset) override;
  TMemoryBlock iBlock;
};

// Forwards the block operations to another source (not owned).
class CForwardedData : public CData {
 public:
  explicit CForwardedData(MData* target) : iTarget(target) {}
  int32_t Size() const override { return iTarget->Size(); }
  TMemoryBlock* GetBlock(int32_t* err, int32_t offset) override { return iTarget->GetBlock(err, offset); }
  void ReleaseBlock(TMemoryBlock* block) override { iTarget->ReleaseBlock(block); }
  int32_t Hook5(int32_t a, int32_t b) override { return iTarget->Hook5(a, b); }
  int32_t Hook6(int32_t a) override { return iTarget->Hook6(a); }
  MData* iTarget;
};

// ---- file systems ----

class MFileSystem {
 public:
  class MFile {
   public:
    virtual ~MFile() = default;
    // Reads count bytes at offset; *bytesRead receives what arrived.
    virtual int32_t Read(int32_t offset, void* buffer, int32_t count, int32_t* bytesRead) = 0;
    virtual int32_t GetSize(int32_t* size) = 0;
  };
  virtual ~MFileSystem() = default;
  // name: zero-terminated UTF-8.
  virtual MFile* Open(int32_t* err, const char* name) = 0;
};

class CSimpleFile : public Root, public MFileSystem::MFile {
 public:
  ~CSimpleFile() override;
  int32_t Read(int32_t offset, void* buffer, int32_t count, int32_t* bytesRead) override;
  int32_t GetSize(int32_t* size) override;
  int32_t iFd = -1;
  char* iName = nullptr;  // only when not kept open
};

// Opens files directly; with the keep-open flag each file keeps its
// descriptor, otherwise it opens and closes around every call.
class CSimpleFileSystem : public Root, public MFileSystem {
 public:
  explicit CSimpleFileSystem(bool keepOpen) : iKeepOpen(keepOpen ? 1 : 0) {}
  MFile* Open(int32_t* err, const char* name) override { return OpenFile(err, name, iKeepOpen != 0); }
  static MFile* OpenFile(int32_t* err, const char* name, bool keepOpen);
  uint8_t iKeepOpen;
};

class CPoolFileSystem;

class CPoolFile : public Root, public MFileSystem::MFile {
 public:
  ~CPoolFile() override;
  int32_t Read(int32_t offset, void* buffer, int32_t count, int32_t* bytesRead) override;
  int32_t GetSize(int32_t* size) override;
  CPoolFileSystem* iPool = nullptr;
  int32_t iSlot = -1;
  char* iName = nullptr;
  // The pool's list of the files it opened, slot or not, so that a pool
  // deleted before its files leaves none of them pointing at it.
  CPoolFile* iPrevFile = nullptr;
  CPoolFile* iNextFile = nullptr;
};

// Keeps at most eight descriptors open, reusing the least recently used.
class CPoolFileSystem : public Root, public MFileSystem {
 public:
  static constexpr int32_t KSlots = 8;
  static CPoolFileSystem* Create(int32_t* err);
  ~CPoolFileSystem() override;
  MFile* Open(int32_t* err, const char* name) override;
  // Gives the file a slot with an open descriptor; 3 when it cannot open.
  int32_t Acquire(CPoolFile* file);
  void ReleaseSlot(CPoolFile* file);
  int32_t OpenCount() const;

  struct TSlot {
    CPoolFile* iOwner;
    int32_t iFd;
    uint32_t iStamp;
  };
  TSlot iSlots[KSlots];
  uint32_t iCounter;
  CPoolFile* iFiles = nullptr;  // head of the list of open files

 private:
  CPoolFileSystem();
};

// A file read on demand in aligned 4096-byte blocks kept in a cache.
class CCachedMemoryBlock : public MCachedObject, public MData::TMemoryBlock {
 public:
  ~CCachedMemoryBlock() override;
  const void* Key() const override { return nullptr; }
  int32_t KeySize() const override { return 0; }
  int32_t Cost() const override { return iCapacity + 40; }
  int32_t IsLocked() const override { return iLocks; }
  int32_t Matches(const void* key) const override;  // key: the int32 offset
  int32_t iLocks = 0;
  uint8_t* iBuffer = nullptr;
  int32_t iCapacity = 0;
};

class CFileData : public CData {
 public:
  static constexpr int32_t KBlockSize = 4096;
  static CFileData* Create(int32_t* err, const char* name, int32_t budget, bool keepOpen,
                           MFileSystem* fileSystem);
  static CFileData* CreateFromName(int32_t* err, const TString& name, int32_t budget,
                                   bool keepOpen, MFileSystem* fileSystem);
  ~CFileData() override;
  int32_t Size() const override { return iSize; }
  TMemoryBlock* GetBlock(int32_t* err, int32_t offset) override;
  void ReleaseBlock(TMemoryBlock* block) override;

  MFileSystem::MFile* iFile;
  int32_t iSize;
  TObjectCache iCache;

 private:
  CFileData(int32_t budget);
};

// A source of consecutive chunks (slot 0): a pointer to the next bytes and
// their number; no pointer or a length of 0 means the end.
class MChunkSource {
 public:
  virtual int32_t NextChunk(const uint8_t** pointer, int32_t maximum, int32_t* length) = 0;
};

// {kind, a, b, c}: 0 file name (a: TString*), 1 memory (a pointer, b size,
// c copy flag), 2 chunk source (a: MChunkSource*), 3 forward (a: MData*),
// 4 the MData a itself.
struct TDataDescriptor {
  int32_t iKind;
  void* iA;
  intptr_t iB;
  intptr_t iC;
};

MData* CreateData(int32_t* err, const TDataDescriptor& descriptor);
CMemoryData* CreateMemoryData(int32_t* err, const uint8_t* data, int32_t size, bool copy);
CMemoryData* NewMemoryData(int32_t* err, const uint8_t* data, int32_t size, bool copy);
CMemoryData* CreateMemoryDataFromStream(int32_t* err, MChunkSource* source);
CMemoryData* NewMemoryDataFromStream(int32_t* err, MChunkSource* source);
CMemoryData* CreateMemoryDataFromFile(int32_t* err, const char* path);
CMemoryData* NewMemoryDataFromFile(int32_t* err, const char* path);
CMemoryData* CreateMemoryDataFromFileName(int32_t* err, const TString& name);

struct TFileWithSize {
  MFileSystem::MFile* iFile;
  int32_t iSize;
};
int32_t OpenFileWithSize(TFileWithSize* record, const char* name, MFileSystem* fileSystem);
// Reads exactly count bytes (copied when destination is set; added to
// *total); 8 when the source ends first.
int32_t ReadChunks(MChunkSource* source, uint8_t* destination, int32_t count, int32_t* total);

// ---- the data reader ----

class TDataReader {
 public:
  enum TEncoding : int32_t { E8Bit = 0, EUtf16BE = 1, EUtf16LE = 2, EUtf8 = 3 };

  explicit TDataReader(MData* data);
  // A reader over a bare memory block (its embedded source).
  TDataReader(const uint8_t* data, int32_t length);
  TDataReader(const TDataReader& other);
  TDataReader& operator=(const TDataReader& other);
  ~TDataReader();

  int32_t Read(int32_t count, void* buffer);
  uint32_t ReadU8(int32_t* err);
  uint32_t ReadU16(int32_t* err);
  uint32_t ReadU24(int32_t* err);
  uint32_t ReadU32(int32_t* err);
  int32_t Seek(int32_t* err, int32_t position);
  int32_t ReadChar(int32_t* err);
  int32_t ReadUtf8Char(int32_t* err);
  int32_t SkipWhiteSpace(int32_t* err);
  int32_t Matches(int32_t* err, const void* bytes, int32_t count);
  const uint8_t* PeekPointer(int32_t count) const;
  const MData::TMemoryBlock* BlockAt(int32_t* err, int32_t offset);

  int32_t Position() const { return iPosition; }
  int32_t Size() const { return iSize; }
  int32_t Remaining() const { return iSize - iPosition; }
  MData* Data() const { return iData; }
  void SetEncoding(int32_t encoding) { iEncoding = encoding; }

  int32_t iPosition;
  int32_t iSize;
  MData* iData;
  MData::TMemoryBlock* iCurrent;
  TOneBlockData iOneBlock;
  int32_t iEncoding;
  uint8_t iDirectRead;

 private:
  void ReleaseCurrent();
  // Makes the block holding offset current; 20 outside the data.
  int32_t MakeCurrent(int32_t offset);
};

}  // namespace VornBase
