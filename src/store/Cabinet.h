// The cabinet reader: a cabinet that lies in a store is checked and one named file of it is
// extracted into the same store. The decompressor (libmspack) does all its I/O through
// callbacks that work on TMFSFileStream objects, so nothing touches the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/Errors.h"
#include "store/MFS.h"

struct mscab_decompressor;
struct mscabd_cabinet;

namespace lumidex {

class EMFSCabError : public Exception {
  using Exception::Exception;
};

// A cabinet the reader cannot handle.
class EMFSCabReaderError : public EMFSCabError {
  using EMFSCabError::EMFSCabError;
};

// The decompressor reported a failure. The message is the text of the error code, " [0x",
// the code in 4 hexadecimal digits, "]", and, when a callback failed, ".\r\n" and its message.
class EMFSCabSystemError : public EMFSCabError {
 public:
  EMFSCabSystemError(int errorCode, int errorType, bool hasError, std::string_view callbackMessage);
  int ErrorCode;
  int ErrorType;
  bool HasError;
  bool Compressing = false;
};

// The error codes of the cabinet decompression interface.
enum TFDIError : int {
  fdiErrorNone = 0,
  fdiErrorCabinetNotFound = 1,
  fdiErrorNotACabinet = 2,
  fdiErrorUnknownCabinetVersion = 3,
  fdiErrorCorruptCabinet = 4,
  fdiErrorAllocFail = 5,
  fdiErrorBadComprType = 6,
  fdiErrorMDIFail = 7,
  fdiErrorTargetFile = 8,
  fdiErrorReserveMismatch = 9,
  fdiErrorWrongCabinet = 10,
  fdiErrorUserAbort = 11,
};

// The C runtime open flags the decompressor's open callback receives, and what the store
// makes of them.
inline constexpr int kOpenReadWrite = 0x0002;
inline constexpr int kOpenWriteOnly = 0x0001;
inline constexpr int kOpenAppend = 0x0008;
inline constexpr int kOpenRandom = 0x0010;
inline constexpr int kOpenSequential = 0x0020;
inline constexpr int kOpenTemporary = 0x0040;
inline constexpr int kOpenCreate = 0x0100;
inline constexpr int kOpenTruncate = 0x0200;
inline constexpr int kOpenExclusive = 0x0400;
inline constexpr int kOpenShortLived = 0x1000;
inline constexpr int kOpenBinary = 0x8000;

struct TOpenMapping {
  int disposition;      // a TMFSDisposition
  std::uint32_t flags;  // attribute and flag bits for CreateFileStream
  bool append;          // move to the end after opening
};
TOpenMapping MapOpenFlags(int openFlags);

// What every cabinet object shares: the session that resolves paths, the decompressor's error
// record and the message of the last failed callback.
class TMFSCabBase {
 public:
  TMFSSession& Session() const { return session_; }
  const std::string& CabinetPath() const { return cabinetPath_; }
  const std::string& LastCallbackMessage() const { return lastCallbackMessage_; }

  struct ErrorRecord {
    int erfOper = 0;
    int erfType = 0;
    bool fError = false;
  };

 protected:
  TMFSCabBase(TMFSSession& session, std::string_view cabinetPath);

  TMFSSession& session_;
  ErrorRecord error_;
  std::string lastCallbackMessage_;
  std::string cabinetPath_;
};

// One cabinet in a store. Every call into the decompressor holds a process-wide lock, with
// CurrentCabinet naming the reader whose call runs.
class TMFSCabReader : public TMFSCabBase {
 public:
  // Opens and checks the cabinet at cabinetPath. Throws EMFSError when the path names no
  // file of the store, EMFSCabReaderError "File \"%s\" is not a cabinet" for other bytes.
  TMFSCabReader(TMFSSession& session, std::string_view cabinetPath);
  ~TMFSCabReader();
  TMFSCabReader(const TMFSCabReader&) = delete;
  TMFSCabReader& operator=(const TMFSCabReader&) = delete;

  // Copies the file wantedName (any letter case) to targetPath in the store, with the
  // cabinet entry's date, time and attributes; a name the cabinet does not hold extracts
  // nothing. An existing target is replaced whole. Throws EMFSCabSystemError.
  void Extract(std::string_view wantedName, std::string_view targetPath);

  std::int32_t CabinetSize() const { return cabinetSize_; }
  std::uint16_t FileCount() const { return fileCount_; }
  int LastCallbackError() const { return lastCallbackError_; }

  // The reader whose decompressor call is in progress, or nullptr.
  static TMFSCabReader* CurrentCabinet();

 private:
  friend struct CabinetCallbacks;
  [[noreturn]] void RaiseSystemError(int fdiError);

  mscab_decompressor* handle_ = nullptr;
  mscabd_cabinet* cabinet_ = nullptr;
  std::string wantedName_;
  std::string targetPath_;
  std::size_t expectedLength_ = 0;  // of the file being extracted, so its target grows once
  int lastCallbackError_ = 0;
  std::int32_t cabinetSize_ = 0;
  std::uint16_t fileCount_ = 0;
};

}  // namespace lumidex
