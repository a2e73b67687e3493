window.FILMS = [];
