#pragma once

// The journal of the store: every stored sample is also appended to a file in
// the user's data folder, so a run that ends by a crash, a kill or a power cut
// leaves its samples behind for the next start. Plain C++ without Qt.
//
// The file: a 16-byte header (magic "BRVJRNL" and a zero byte, the format
// version as a 32-bit little-endian number, four zero bytes), then one record
// per sample: payload length and CRC-32 of the payload (32-bit little-endian
// each), then the payload: no (32-bit), value (the double's 64 bits), and the
// texts trh_text, time_text, unit_text and data_text, each as a 32-bit length
// and its bytes exactly as stored; from version 2 on, then the reception
// time (milliseconds since 1970 UTC, 64-bit, and the local offset in
// seconds, 32-bit), a byte that is 1 when the sample has a reception time
// and a byte of the reading's decimals (0xFF: unknown). Version 1 journals,
// which end at data_text, are still read; one restored goes on as a new
// journal of this version. Emptying the store cuts the file back to its
// header. A record numbered 1 after others also starts the journal over.
//
// Each running program holds its own journal locked (Linux: flock on the open
// file; Windows: the file opened without sharing), so a journal that can be
// locked at start belongs to no running program and is left over. In a
// folder without working locks the journal's name says which computer and
// process wrote it instead.
//
// In parts: journalformat (the bytes and their reader), journalfile (one file,
// with a half per operating system), journalwriter (the writer thread and the
// run's journal) and journalsearch (what is left over at start).

#include "store/journalfile.h"
#include "store/journalformat.h"
#include "store/journalsearch.h"
#include "store/journalwriter.h"
