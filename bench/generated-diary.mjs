// The generated diary both editor benchmarks measure: deterministic, so the
// figures of Chromium and of the real window compare and every run sees the
// same entries.
const WORDS = ['night', 'river', 'quiet', 'heat', 'glass', 'summer', 'echo', 'stone', 'paper', 'moon',
  'road', 'winter', 'golden', 'house', 'shadow', 'city', 'last', 'little', 'blue', 'storm'];
const FEELINGS = ['loved', 'liked', 'mixed', 'not-for-me', 'unrated'];

// A deterministic pseudo-random sequence, so every run measures the same diary.
function generator(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

export function generateFilms(count) {
  const random = generator(42);
  const pick = (list) => list[Math.floor(random() * list.length)];
  return Array.from({ length: count }, (_, index) => {
    const words = Array.from({ length: 1 + Math.floor(random() * 3) }, () => pick(WORDS));
    const title = words.map((word) => word[0].toUpperCase() + word.slice(1)).join(' ') + ` ${index}`;
    const noted = random() < 0.6;
    return {
      id: `bench-${index}`,
      title,
      year: random() < 0.9 ? 1920 + Math.floor(random() * 105) : null,
      type: random() < 0.8 ? 'film' : 'series',
      feeling: pick(FEELINGS),
      note: noted ? `The ${pick(WORDS)} and the ${pick(WORDS)}; it stayed with me for the ${pick(WORDS)}.` : '',
      image: random() < 0.3 ? `/images/poster-${index}.jpg` : '',
      imdbRating: random() < 0.5 ? Math.round(10 + random() * 90) / 10 : null,
    };
  });
}
