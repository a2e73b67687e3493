// The page's only road to the diary: every call becomes one diary_request
// through the window's invoke bridge.

const FALLBACK_FAILURE = 'Could not save your diary.';

// Resolves with the diary's JSON answer. Rejects with an Error whose message
// is the diary's own failure text, or the fallback when the bridge failed
// with something that is not a text (or is missing altogether).
export async function api(route, method = 'GET', data = null) {
  let answer;
  try {
    answer = await window.filmwick.invoke('diary_request', { route, method, data });
  } catch (failure) {
    throw new Error(typeof failure === 'string' ? failure : FALLBACK_FAILURE);
  }
  return answer;
}
