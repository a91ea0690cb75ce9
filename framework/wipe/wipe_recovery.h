// Recovery after an interrupted free-space wipe: the record of the running fill file kept in
// the preference domain "com.vornexsoft.temp" (program name -> fill file path), and the
// question at the next start of the program that left one behind.
#pragma once

// Makes the engine's SaveWipeFileName and DeleteSavedFile write the record (each write is
// durable before it returns). Programs that wipe free space call this once at start-up.
void installWipeRecordHandlers();

// Asks through the alert facility, when the record holds a fill file of program name, whether
// to remove it, and removes it on "Yes". The entry is dropped either way, so the question comes
// once per leftover file. Only a regular file named like a fill file is ever deleted.
void FindOldFile(const char* name);
