  window.FILMS=[{"id":"a-1","title":"Été","type":"film","feeling":"unrated","note":"\ud83c\udfac","imdbRating":1,"extra":{"k":[1,2.5,-3,true,null]}}] ;  
