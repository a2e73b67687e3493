// The hash's update for processors with AVX2, built on its own with -mavx2:
// XXH3 takes its widest blocks by what the build may use. Nothing else is
// built here, so that no code of another file comes out with instructions
// an older processor lacks; BytesHash calls it only where the processor has
// them.
#include <cstddef>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace filmwick {

bool hash_update_avx2(void* state, const void* bytes, std::size_t size) {
    return XXH3_128bits_update(static_cast<XXH3_state_t*>(state), bytes, size) == XXH_OK;
}

}  // namespace filmwick
