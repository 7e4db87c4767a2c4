// Pixel scrambling of the processing component: the whole attached image and then its alpha
// channel, any pixel format, the selection ignored. Obfuscation only (see ieencrypt.h).
#include <span>
#include <string>
#include <string_view>

#include "imaging/container/iebitmap.h"
#include "imaging/processing/ieencrypt.h"
#include "imaging/processing/ieproc.h"
#include "imaging/processing/ieprocattached.h"

namespace imaging {

namespace {

void RunScramble(TRovodErProc& proc, const TIEEncryptionKey& key, TIEEncryptionAlgorithm algorithm, bool decrypt) {
    IERunOnAttachedImage(proc, TIEPixelFormatSet{}, decrypt ? "Decrypt" : "Encrypt", [&](TIEBitmap* image) {
        IEEncryptBitmap(image, key, algorithm, decrypt, proc.OnProgress, &proc);
        // The same key sequence again for the alpha channel.
        if (TIEBitmap* alpha = image->AlphaChannelOpt())
            IEEncryptBitmap(alpha, key, algorithm, decrypt, proc.OnProgress, &proc);
    });
}

} // namespace

// A short key is refused before anything changes (no undo entry, no notification).
void TRovodErProc::Encrypt(std::span<const uint8_t> Passkey, TIEEncryptionAlgorithm Algorithm) {
    RunScramble(*this, IEEncryptionKeyFromBytes(Passkey), Algorithm, false);
}

void TRovodErProc::Encrypt(std::string_view Passkey, TIEEncryptionAlgorithm Algorithm) {
    RunScramble(*this, IEEncryptionKeyFromString(Passkey), Algorithm, false);
}

void TRovodErProc::Decrypt(std::span<const uint8_t> Passkey, TIEEncryptionAlgorithm Algorithm) {
    RunScramble(*this, IEEncryptionKeyFromBytes(Passkey), Algorithm, true);
}

void TRovodErProc::Decrypt(std::string_view Passkey, TIEEncryptionAlgorithm Algorithm) {
    RunScramble(*this, IEEncryptionKeyFromString(Passkey), Algorithm, true);
}

} // namespace imaging
