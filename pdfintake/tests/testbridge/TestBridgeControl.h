// What a test tells the test bridge, a libPdfLibBridge.so for test plug-in
// folders. It forwards every slot to the real bridge and logs each call; a
// test can make it answer a slot itself, or run without the real bridge.
// A test reaches these exports by opening the test bridge's file in its
// plug-in folder with dlopen: the client then loads the same library.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Forgets every answer and the log; forwards to the real bridge again.
void TestBridge_Reset();
// With false, slots nobody answers give code 11 (Initialize and Release
// still succeed), and no real bridge is loaded.
void TestBridge_UseRealBridge(bool use);

// The slot answers `code` itself instead of forwarding.
void TestBridge_AnswerCode(int slot, std::int32_t code);
// ... and writes `value` to its output (a direct slot returns it). An
// object output takes the low 32 bits as its first word and the high as its
// second; FixedToRational the low as numerator and the high as denominator.
void TestBridge_AnswerValue(int slot, std::int64_t value);
// ... and before answering sets the rounding mode and enables the traps of
// `traps` (fenv.h FE_* values) in its floating-point state.
void TestBridge_AnswerFpMode(int slot, int rounding, int traps);
// ... and before answering raises the exception flags `flags` (fenv.h FE_*
// values) in its floating-point state.
void TestBridge_AnswerFpFlags(int slot, int flags);
// ... but only for the next `times` calls; the slot forwards again after.
void TestBridge_AnswerTimes(int slot, int times);
// ... and before answering takes `bytes` from the private heap (kept until
// the heap goes).
void TestBridge_AnswerAllocation(int slot, std::size_t bytes);
// Answers only the calls of `slot` whose first `inputCount` integer inputs
// (handles, indexes and counts; pointers and records are skipped) equal
// `inputs`, with `code` and the `size` bytes of `bytes` copied into the
// output (as much as fits; a text output points at a copy that ends in a
// zero). GetPathData and GetTextRunBytes instead answer the number of
// bytes and copy them into the caller's buffer when one is given. The
// latest matching answer wins; other calls go on as before.
void TestBridge_AnswerKeyed(int slot, const std::int64_t* inputs, int inputCount, std::int32_t code,
    const void* bytes, std::size_t size);
// ... and OpenDocument first asks the password callback (attempt, kind).
void TestBridge_AnswerAskPassword(std::int32_t attempt, std::int32_t kind);

// Every call since the last reset, one slot name a line.
const char* TestBridge_Log();
// The arguments and results of the calls of five slots since the last
// reset, one call a line: "OpenDocument <path> <mode> <temporary path>
// <mode>" (each file's permission bits in octal, "-" when it is not there),
// "LookupNameTree <key: null or bytes> <length>",
// "ReadStream <size> -> <count>", "CreateCalGraySpace <7 parameters>" and
// "ConvertColor <kind> <component bytes>".
const char* TestBridge_Details();
// What the password callback answered, one line per question ("(null)").
const char* TestBridge_PasswordAnswers();
// The folders the last Initialize received (UTF-8, one a line), and the
// current directory during that call.
const char* TestBridge_InitializeFolders();
const char* TestBridge_InitializeDirectory();
// The rounding mode and enabled traps found on entry of the latest call.
int TestBridge_EntryRounding();
int TestBridge_EntryTraps();
// The x87 control word, the x87 status word and the SSE control and status
// register found on entry of the latest call, in this order.
void TestBridge_EntryFpWords(unsigned* words);
}
