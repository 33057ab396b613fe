#pragma once
// OpenSSL loads its default implementations and builds their tables on the first use of any of
// them, which costs several milliseconds: most of a small file's run apart from the key
// derivation. prepareCryptoLibrary does that work for the ciphers, the MAC and the digest that
// a container needs, so that a thread with nothing else to do can take it off the critical path.
// Safe on any thread, at any time, any number of times; it reports nothing (a failure shows
// where the algorithm is really used).
namespace zelk {

void prepareCryptoLibrary();

}  // namespace zelk
