window.FILMS = [
  {
    "feeling": "loved",
    "id": "f1",
    "image": "/images/heat.jpg",
    "imdbRating": 8.3,
    "imdbVotes": 700000,
    "note": "Late night \u003cthe diner\u003e \u0026 the airport.",
    "title": "Heat",
    "type": "film",
    "year": 1995
  },
  {
    "feeling": "not-for-me",
    "id": "film-12-1700000000000000000-3",
    "image": "https://example.org/ran.jpg",
    "note": "",
    "title": "  Ran\u00a0",
    "type": "series",
    "year": null
  }
];
