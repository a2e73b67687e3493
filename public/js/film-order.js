// "Best liked first": the user's own feeling decides, never the IMDb rating.

const FEELING_RANK = {
  loved: 0,
  liked: 1,
  mixed: 2,
  'not-for-me': 3,
  unrated: 4,
};

const UNKNOWN_FEELING_RANK = 4;

const titleCollator = new Intl.Collator();

function feelingRank(feeling) {
  return Object.hasOwn(FEELING_RANK, feeling) ? FEELING_RANK[feeling] : UNKNOWN_FEELING_RANK;
}

// Locale-aware, ascending; shared by every ordering of the editor list.
export function compareTitles(a, b) {
  return titleCollator.compare(String(a?.title ?? ''), String(b?.title ?? ''));
}

export function bestLikedFirst(a, b) {
  return feelingRank(a?.feeling) - feelingRank(b?.feeling) || compareTitles(a, b);
}
