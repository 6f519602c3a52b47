// The indexed (.dbx) store: its file header, message tree, index records and messages, read
// from a store's bytes; the tree walk and the deleted-message scan over them.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "mail/mail_store.h"

namespace mail {

// The messages of a .dbx store, as ScanMessages lists them for the Dbx format.
ScanOutcome ScanDbxMessages(IStoreBytes& store, MessageFilter filter,
                            const std::atomic<bool>* running, const MessageSink& on_message);
// The whole message stored at address (headers and body as stored), handed to write.
bool WriteDbxMessage(IStoreBytes& store, uint64_t address, const ByteWriter& write);
// At most limit bytes of the message at address.
std::vector<uint8_t> DbxMessageHexBytes(IStoreBytes& store, uint64_t address, size_t limit);

}  // namespace mail
