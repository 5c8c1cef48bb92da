/* The LZMA SDK's encoder and match finder, compiled as one unit so that the
 * match finder's hash table is cleared with memset. The SDK's own clear loop
 * reloads its bound through the table's element type on every store and is not
 * vectorised; for small values that clear is over a third of the encode. */
#include <string.h>

#include <lzma/LzFind.c>

#if kEmptyHashValue != 0
#error "the hash table clear below writes zero bytes"
#endif

static void VntMatchFinder_Init(CMatchFinder* p) {
  UInt32 const hashSize = p->hashSizeSum;
  memset(p->hash, 0, (size_t)hashSize * sizeof(CLzRef));
  /* The rest of the SDK's initialisation, its clear loop run over nothing. */
  p->hashSizeSum = 0;
  MatchFinder_Init(p);
  p->hashSizeSum = hashSize;
}

static void VntMatchFinder_CreateVTable(CMatchFinder* p, IMatchFinder* vTable) {
  MatchFinder_CreateVTable(p, vTable);
  vTable->Init = (Mf_Init_Func)VntMatchFinder_Init;
}

#define MatchFinder_CreateVTable VntMatchFinder_CreateVTable
#include <lzma/LzmaEnc.c>
#undef MatchFinder_CreateVTable
