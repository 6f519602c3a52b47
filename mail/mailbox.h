// The two mailbox formats: the binary mailbox and the text mailbox, their layouts, scans
// and message bytes. ScanMessages, WriteMessage and MessageHexBytes (mail_store.h) choose
// between these and the .dbx reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "mail/mail_store.h"

namespace mail {

// Binary mailbox layout (all words 32-bit little-endian):
//
//   file header
//     0   4  signature "JMF6"
//     4   4  (not used)
//     8   4  number of message records
//    12  72  (not used)
//    84      first message record
//
//   message record, at a record offset r
//     0   4  marker 00 7F 00 7F (the word 0x7F007F00)
//     4   4  (not used)
//     8   4  record length: r + record length is the next record
//    12   4  text length n
//    16   n  the message text (headers and body)
//
// Nothing in the file is trusted: a record that does not fit in the store, or whose length
// would not move past its own header (0 included, which would repeat the same record
// forever), ends the walk.
inline constexpr uint8_t BINARY_MAILBOX_SIGNATURE[4] = {'J', 'M', 'F', '6'};
inline constexpr uint64_t BINARY_COUNT_OFFSET = 8;
inline constexpr uint64_t BINARY_FIRST_RECORD = 84;
inline constexpr uint32_t BINARY_RECORD_MARKER = 0x7F007F00;
inline constexpr uint64_t BINARY_RECORD_HEADER = 16;
inline constexpr uint64_t BINARY_RECORD_LENGTH_OFFSET = 8;
inline constexpr uint64_t BINARY_TEXT_LENGTH_OFFSET = 12;

// Text mailbox: messages one after the other, each starting with a separator line "From "
// and its header lines "Received:", "From:", "To:", "Subject:", "Date:" in this order
// (other lines may come between; a header may repeat). Lines end in CR LF, or LF alone as
// mailboxes written on Unix have them. A message's HTML part starts at "<x-html>".
//
// The scan reads the store in pieces (no whole-file buffer); memory stays bounded whatever
// the store's size.

// The binary mailbox scan: every record from the first, up to the count in the header.
ScanOutcome ScanBinaryMailbox(IStoreBytes& store, const std::atomic<bool>* running,
                              const MessageSink& on_message);
// The text bytes of the binary record at location; false (nothing written) when the marker
// is wrong or the text does not fit in the store.
bool WriteBinaryMessage(IStoreBytes& store, uint64_t location, const ByteWriter& write);

// The text mailbox scan.
ScanOutcome ScanTextMailbox(IStoreBytes& store, const std::atomic<bool>* running,
                            const MessageSink& on_message);
// The message whose "From:" line is at location, up to the next message's separator line
// (or the store's end): its headers and its HTML part. False when no "From:" line is there.
bool WriteTextMessage(IStoreBytes& store, uint64_t location, const ByteWriter& write);

// True when line starts with prefix, without regard to ASCII case.
bool StartsWithNoCase(std::string_view line, std::string_view prefix);

}  // namespace mail
