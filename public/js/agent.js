// The text the user pastes into an outside coding assistant. It names the
// settings file, the diary and the headless diary command the assistant uses.

export function buildAgentRequest() {
  return 'Read my selected Filmwick website folder from ~/.local/share/Filmwick/settings.json, '
    + 'then read its films.js data and private recommendation history. '
    + 'Search and verify exactly one new film based on my actual notes and feelings. '
    + 'Never equate watched with liked. '
    + 'Avoid watched and previously suggested films. '
    + 'If notes are empty, ask why I liked a film. '
    + 'Follow agent/FILM_AGENT.md to save a verified recommendation with the native filmwick diary command while the editor is closed. '
    + 'Keep the diary local and do not publish it.';
}
