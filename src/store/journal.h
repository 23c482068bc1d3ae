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
// and its bytes exactly as stored. Emptying the store cuts the file back to
// its header. A record numbered 1 after others also starts the journal over.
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
