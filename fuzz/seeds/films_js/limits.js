window.FILMS = [{"id":"x","title":"A","type":"film","feeling":"mixed","note":"","year":1888,"imdbRating":10.0}];
