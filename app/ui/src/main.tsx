// The theme comes first, so the views' own rules follow it in the style sheet.
import './theme/theme.css';
import { render } from 'preact';
import { App } from './app/App';

render(<App />, document.getElementById('root')!);
